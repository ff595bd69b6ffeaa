/*
 * Turns the license library's result codes into the texts the windows show. It offers three report
 * shapes that differ only in how the number is laid out, and the library's own words for a code:
 * plain, as a sentence, or naming a file.
 */
#include "gui/kit/error_reports.h"

#include "license_model/license_session.h"

#include <QDir>
#include <QFile>

QString errorReport(int32_t code)
{
    return QString::asprintf("Error #%d occured.", code);
}

QString openErrorReport(int32_t code)
{
    // Width 4 pads short codes with spaces: 7 gives "#   7" and -17 gives "# -17".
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
    if (!sentence.isEmpty())
        sentence[0] = sentence[0].toUpper();
    return sentence + u'.';
}

QString openRefusalReason(const QString &fileName, int32_t code)
{
    const std::string words = openFailureWords(QFile::encodeName(fileName).toStdString(), code);
    return QStringLiteral("\"%1\" was not opened: %2.")
        .arg(QDir::toNativeSeparators(fileName), QString::fromLocal8Bit(words));
}
