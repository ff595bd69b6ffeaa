/*
 * Formats library result codes into message text; libraryReason and errorReason build on the words
 * libraryWords gives for the code.
 */
#include "platform/error_reports.h"

#include "license_model/license_session.h"

QString errorReport(int32_t code)
{
    return QString::asprintf("Error #%d occured.", code);
}

QString openErrorReport(int32_t code)
{
    // %4d pads the code with spaces to four places, so code 7 gives "Error #   7 occured.".
    return QString::asprintf("Error #%4d occured.", code);
}

QString listErrorReport(int32_t code)
{
    return QString::asprintf("Error # %ld occured.", static_cast<long>(code));
}

QString libraryReason(int32_t code)
{
    return QStringLiteral("%1 (error %2)").arg(QString::fromStdString(libraryWords(code)), QString::number(code));
}

QString errorReason(int32_t code)
{
    QString sentence = QString::fromStdString(libraryWords(code));
    // Empty word text still yields a lone ".".
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + u'.';
}
