/*
 * Formats the license library's result codes as messages for the user and holds the single
 * open-file handle that both windows share.
 */
#include "license_library.h"

int32_t LicenseHandle = 0;

QString errorReport(int32_t code)
{
    return QString::asprintf("Error #%d occured.", code);
}

QString openErrorReport(int32_t code)
{
    return QString::asprintf("Error #%4d occured.", code);
}

QString listErrorReport(int32_t code)
{
    return QString::asprintf("Error # %ld occured.", static_cast<long>(code));
}

QString libraryReason(int32_t code)
{
    return QStringLiteral("%1 (error %2)").arg(QString::fromUtf8(vl_errstr(code)), QString::number(code));
}

QString errorReason(int32_t code)
{
    QString sentence = QString::fromUtf8(vl_errstr(code));
    // Only the first character is capitalised; an empty text gives just ".".
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + u'.';
}
