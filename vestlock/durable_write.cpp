#include "durable_write.h"

#include "sys_calls.h"
#include "vestlock.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestlock {

namespace {

constexpr mode_t kNewFileMode = 0600;

// ".<name>.<random>.tmp" in the same folder, so the rename stays within one file system. The name
// part is cut so that the temp name stays within the usual 255-byte limit.
std::string tempNameFor(const std::string &name)
{
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    std::string temp = ".";
    temp.append(name, 0, 200).append(".").append(hex).append(".tmp");
    return temp;
}

bool writeAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = sysCalls().write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// Writes bytes to a fresh temp file and makes them durable. On failure nothing is left behind.
bool writeTempFile(int folder, const std::string &tempName, const std::vector<uint8_t> &bytes, mode_t mode)
{
    const int fd = sysCalls().openat(folder, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return false;
    // The creation mode passes through the umask; fchmod sets the one the file must keep.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && sysCalls().fsyncFile(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlinkat(folder, tempName.c_str(), 0);
    return ok;
}

} // namespace

ReplaceResult replaceFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes, mode_t mode)
{
    const std::string tempName = tempNameFor(name);
    if (!writeTempFile(folder, tempName, bytes, mode))
        return ReplaceResult::FailedBeforeRename;
    if (sysCalls().renameat(folder, tempName.c_str(), folder, name.c_str()) != 0) {
        ::unlinkat(folder, tempName.c_str(), 0);
        return ReplaceResult::FailedBeforeRename;
    }
    if (sysCalls().fsyncFolder(folder) != 0)
        return ReplaceResult::FailedAfterRename;
    return ReplaceResult::Done;
}

int32_t createFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    const std::string tempName = tempNameFor(name);
    if (!writeTempFile(folder, tempName, bytes, kNewFileMode))
        return VL_ERR_WRITE;
    const int linked = sysCalls().linkat(folder, tempName.c_str(), folder, name.c_str(), 0);
    const int linkError = errno;
    ::unlinkat(folder, tempName.c_str(), 0);
    if (linked != 0)
        return linkError == EEXIST ? VL_ERR_EXISTS : VL_ERR_WRITE;
    if (sysCalls().fsyncFolder(folder) != 0) {
        ::unlinkat(folder, name.c_str(), 0);
        return VL_ERR_WRITE;
    }
    return VL_OK;
}

} // namespace vestlock
