#include "gui/main_window/template_file.h"

#include "gui/kit/app_error.h"
#include "gui/kit/private_folder.h"
#include "gui/kit/program_folder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kName = QStringLiteral("temp");

bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::ftruncate(fd, bytes.size()) == 0;
}

// The file at path, opened and share-locked. An ending copy may delete the name between the open
// and the lock; the descriptor would then hold a file nobody else finds, so the open is repeated.
int openHeld(const QByteArray &path)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            return -1;
        struct stat held = {};
        struct stat named = {};
        if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &held) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        if (::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
    }
    errno = EAGAIN;
    return -1;
}

} // namespace

TemplateFile::TemplateFile(const QString &programFolder)
    : m_programFolder(programFolder), m_systemFolder(isSystemFolder(programFolder)),
      m_path((m_systemFolder ? privateFolderPath() : programFolder) + kName)
{
}

TemplateFile::~TemplateFile()
{
    release();
}

void TemplateFile::release()
{
    if (m_held >= 0)
        ::close(m_held); // closing the descriptor ends its lock
    m_held = -1;
}

int TemplateFile::writeIn(const QString &folder, const QByteArray &bytes)
{
    const QByteArray path = QFile::encodeName(folder + kName);
    const int fd = openHeld(path);
    if (fd < 0)
        return errno;
    // The content is rewritten in place rather than renamed into place: the other copies' locks
    // are on this file, and they read the same catalogue from it at any moment.
    if (!writeAll(fd, bytes)) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    release();
    m_held = fd;
    m_path = folder + kName;
    m_writeFailed = false;
    return 0;
}

void TemplateFile::write(const QByteArray &bytes)
{
    if (!m_systemFolder && writeIn(m_programFolder, bytes) == 0)
        return;
    // A folder the user cannot write keeps no working files, and an installed package's gets none.
    m_writeFailed = true;
    const QString folder = privateFolder();
    const int error = writeIn(folder, bytes);
    if (error != 0)
        throw AppError(
            QStringLiteral("Cannot create file \"%1\". %2")
                .arg(QFileInfo(folder + kName).absoluteFilePath(), QString::fromLocal8Bit(std::strerror(error))));
}

bool TemplateFile::switchesLayoutOn() const
{
    return !m_writeFailed && QFileInfo(m_path).isFile();
}

void TemplateFile::remove()
{
    release();
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Another copy still holding its shared lock keeps the file.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlink(path.constData());
    ::close(fd);
}
