/*
 * Finds, and on request makes, the per-user working folder. The path comes from XDG_RUNTIME_DIR,
 * or else from the temporary folder plus the effective user id. privateFolder creates it and
 * raises AppError unless the entry passes every check.
 */
#include "gui/kit/private_folder.h"

#include "gui/kit/app_error.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString folderPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime) + QStringLiteral("/quillmark");
    // Without a runtime folder the shared temporary folder serves; the checks below keep another
    // user from preparing the folder there first.
    return QDir::tempPath() + QStringLiteral("/quillmark-") + QString::number(::geteuid());
}

[[noreturn]] void refuse(const QString &path, const QString &reason)
{
    throw AppError(QStringLiteral("Cannot use folder \"%1\". %2").arg(path, reason));
}

} // namespace

QString privateFolderPath()
{
    return folderPath() + u'/';
}

QString privateFolder()
{
    const QString path = folderPath();
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is let through so an existing folder can be used, but such a folder must then pass
    // every check below. The umask can only narrow the 0700 mode.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));

    struct stat info {};
    // lstat, not stat, so a symbolic link placed at the path fails the folder test instead of
    // being followed.
    if (::lstat(native.constData(), &info) != 0)
        refuse(path, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        refuse(path, QStringLiteral("It is not a folder"));
    if (info.st_uid != ::geteuid())
        refuse(path, QStringLiteral("It belongs to another user"));
    // Any group or other permission bit refuses the folder: mode 0750 gives 0750 & 077 = 050.
    if ((info.st_mode & 077) != 0)
        refuse(path, QStringLiteral("Other users may enter it"));
    return path + u'/';
}
