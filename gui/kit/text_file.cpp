#include "gui/kit/text_file.h"

#include "gui/kit/app_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

// Qt reports the system's own reason for most failures, but checks for a folder itself and then
// words it its own way; give the system's wording there as well.
QString failureReason(const QString &path, const QFileDevice &file)
{
    if (QFileInfo(path).isDir())
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    return file.errorString();
}

} // namespace

void writeTextFile(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // QSaveFile writes to a temporary file beside the target and renames it on commit; a failure
    // at any step removes the temporary file and leaves the target untouched.
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        throw AppError(QStringLiteral("Cannot create file \"%1\". %2")
                           .arg(QFileInfo(path).absoluteFilePath(), failureReason(path, file)));
}

QByteArray readTextFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.readAll();
        if (file.error() == QFileDevice::NoError)
            return bytes;
    }
    throw AppError(QStringLiteral("Cannot open file \"%1\". %2")
                       .arg(QFileInfo(path).absoluteFilePath(), failureReason(path, file)));
}
