/*
 * Writes bytes to a file so that a crash leaves either the old contents or the new, and reads a
 * whole file back. writeDurably fills a uniquely named hidden temp file in the target's folder and
 * syncs it. It then renames the temp file over the target or, in CreateOnly mode, links it to the
 * target's name and drops the temp name. Last it syncs the folder, so the new entry itself is on
 * disk. Every system error passes through systemFailure, which maps ENOENT to NotFound and
 * anything else to Io, with strerror's text after the name.
 */
#include "portfolio/durable_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder to open for the final fsync: "." for a bare name such as "a.db", "/" for "/a.db", and
// "x/y" for "x/y/a.db".
std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temp file sits in the target's own folder, so rename and link stay on one file system. Eight
// random bytes give 16 hex digits, so "x/a.db" becomes "x/.a.db.<16 hex>.tmp", and the leading dot
// hides it.
std::string tempNameFor(const std::string &path)
{
    const auto slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    uint8_t random[8];
    randombytes_buf(random, sizeof random);
    char hex[17];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return folder + "." + name + "." + hex + ".tmp";
}

// Loops because write may store fewer bytes than asked. An interrupted call is retried; any other
// error returns false and leaves errno for the caller.
bool writeAll(int fd, const uint8_t *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

StoreOutcome syncFolderOf(const std::string &path)
{
    const int folder = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return systemFailure(folderOf(path), errno);
    const int synced = ::fsync(folder);
    // errno is saved before close, which could overwrite it.
    const int error = errno;
    ::close(folder);
    return synced == 0 ? StoreOutcome::success() : systemFailure(folderOf(path), error);
}

} // namespace

StoreOutcome systemFailure(const std::string &what, int error)
{
    return StoreOutcome::failure(error == ENOENT ? StoreError::NotFound : StoreError::Io,
                                 what + ": " + std::strerror(error));
}

StoreOutcome writeDurably(const std::string &path, const std::vector<uint8_t> &bytes, WriteMode mode)
{
    const std::string temp = tempNameFor(path);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return systemFailure(path, errno);
    const bool written = writeAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
    // When the write or fsync failed, error holds that failure. A failing close replaces it only
    // when the write itself succeeded, so the first failure is the one reported.
    int error = errno;
    if (::close(fd) != 0 && written)
        error = errno;
    if (!written) {
        ::unlink(temp.c_str());
        return systemFailure(path, error);
    }
    if (mode == WriteMode::Replace) {
        if (::rename(temp.c_str(), path.c_str()) != 0) {
            error = errno;
            ::unlink(temp.c_str());
            return systemFailure(path, error);
        }
    } else {
        // link() never replaces: a name taken meanwhile stays as it is.
        const int linked = ::link(temp.c_str(), path.c_str());
        // errno is taken before unlink, which may change it. The temp name goes either way: after
        // a successful link the target name already holds the data.
        error = errno;
        ::unlink(temp.c_str());
        if (linked != 0)
            return error == EEXIST ? StoreOutcome::failure(StoreError::Exists, path + ": the file exists already")
                                   : systemFailure(path, error);
    }
    // Syncing the folder makes the rename or link itself durable, not only the file's bytes.
    return syncFolderOf(path);
}

StoreOutcome readWholeFile(const std::string &path, std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? StoreOutcome::failure(StoreError::NotFound, path + ": does not exist")
                               : systemFailure(path, errno);
    struct stat info {};
    // Anything but a regular file is refused. A folder gets NotPortfolio rather than an I/O error.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISDIR(info.st_mode) ? StoreOutcome::failure(StoreError::NotPortfolio, path + ": is a folder")
                                     : systemFailure(path, error);
    }
    bytes.clear();
    // Reads in 64 KiB chunks until read returns 0 at end of file; st_size is not used for this.
    // After a failed read, bytes keeps what was read before it.
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return systemFailure(path, error);
        }
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    ::close(fd);
    return StoreOutcome::success();
}
