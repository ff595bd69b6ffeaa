/*
 * Locates the executable's folder and tells whether a folder lies under /usr.
 */
#include "gui/kit/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString programFolder()
{
    return QCoreApplication::applicationDirPath() + u'/';
}

bool isSystemFolder(const QString &folder)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // A path that does not exist has no canonical form, so its cleaned text is compared instead.
    const QString path = canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
    return path == QStringLiteral("/usr") || path.startsWith(QStringLiteral("/usr/"));
}
