#include "durable_write.h"

#include "sys_calls.h"
#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestlock {

namespace {

constexpr mode_t kNewFileMode = 0600;

// ".<name>.<random>.tmp" in the same folder, so the rename stays within one file system. The name
// part is cut so that the temp name stays within the usual 255-byte limit. Built in place: putting
// the old file back after a failed save must not depend on memory being free.
struct TempName {
    static constexpr size_t kNamePart = 200;
    char text[1 + kNamePart + 1 + 16 + 4 + 1];
};

TempName tempNameFor(const std::string &name)
{
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    TempName temp;
    char *out = temp.text;
    *out++ = '.';
    const size_t kept = std::min(name.size(), TempName::kNamePart);
    std::memcpy(out, name.data(), kept);
    out += kept;
    *out++ = '.';
    sodium_bin2hex(out, 2 * sizeof random + 1, random, sizeof random);
    out += 2 * sizeof random;
    std::memcpy(out, ".tmp", 5);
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
bool writeTempFile(int folder, const char *tempName, const std::vector<uint8_t> &bytes, mode_t mode)
{
    const int fd = sysCalls().openat(folder, tempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd < 0)
        return false;
    // The creation mode passes through the umask; fchmod sets the one the file must keep.
    bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && sysCalls().fsyncFile(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok)
        ::unlinkat(folder, tempName, 0);
    return ok;
}

} // namespace

ReplaceResult replaceFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes, mode_t mode)
{
    const TempName temp = tempNameFor(name);
    const char *tempName = temp.text;
    if (!writeTempFile(folder, tempName, bytes, mode))
        return ReplaceResult::FailedBeforeRename;
    if (sysCalls().renameat(folder, tempName, folder, name.c_str()) != 0) {
        ::unlinkat(folder, tempName, 0);
        return ReplaceResult::FailedBeforeRename;
    }
    if (sysCalls().fsyncFolder(folder) != 0)
        return ReplaceResult::FailedAfterRename;
    return ReplaceResult::Done;
}

int32_t createFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    const TempName temp = tempNameFor(name);
    const char *tempName = temp.text;
    if (!writeTempFile(folder, tempName, bytes, kNewFileMode))
        return VL_ERR_WRITE;
    const int linked = sysCalls().linkat(folder, tempName, folder, name.c_str(), 0);
    const int linkError = errno;
    ::unlinkat(folder, tempName, 0);
    if (linked != 0)
        return linkError == EEXIST ? VL_ERR_EXISTS : VL_ERR_WRITE;
    if (sysCalls().fsyncFolder(folder) != 0) {
        ::unlinkat(folder, name.c_str(), 0);
        return VL_ERR_WRITE;
    }
    return VL_OK;
}

} // namespace vestlock
