#include "durable_write.h"

#include "folder_lock.h"
#include "sys_calls.h"
#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vestlock {

namespace {

constexpr FileKeeping kNewFile = {0600, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
constexpr size_t kRandomBytes = 8;
constexpr char kTempSuffix[] = ".tmp";
// A new file's temp file ends differently: a leftover of a create may be of any name, as no file
// of its name need ever exist, so the next save of any file in the folder takes it away.
constexpr char kNewSuffix[] = ".new";
static_assert(sizeof kNewSuffix == sizeof kTempSuffix);

// ".<name>.<16 hex digits>.tmp" in the same folder, so the rename stays within one file system.
// The name part is cut so that the temp name stays within the usual 255-byte limit. Built in
// place: putting the old file back after a failed save must not depend on memory being free.
struct TempName {
    static constexpr size_t kNamePart = 200;
    char text[1 + kNamePart + 1 + 2 * kRandomBytes + sizeof kTempSuffix];
};

bool isHexDigits(const char *text, size_t count)
{
    return std::all_of(text, text + count, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

TempName tempNameFor(const std::string &name, const char *suffix = kTempSuffix)
{
    unsigned char random[kRandomBytes];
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
    std::memcpy(out, suffix, sizeof kTempSuffix);
    return temp;
}

// Whether entry is a temp name that tempNameFor gives for name (which it keeps whole).
bool isTempNameOf(const char *entry, const std::string &name)
{
    const size_t length = std::strlen(entry);
    const size_t suffix = sizeof kTempSuffix - 1;
    if (length != 1 + name.size() + 1 + 2 * kRandomBytes + suffix || entry[0] != '.' ||
        name.compare(0, name.size(), entry + 1, name.size()) != 0 || entry[1 + name.size()] != '.' ||
        std::memcmp(entry + length - suffix, kTempSuffix, suffix) != 0)
        return false;
    return isHexDigits(entry + 2 + name.size(), 2 * kRandomBytes);
}

// Whether entry is a temp name that tempNameFor gives with suffix, of whatever name.
bool isTempNameOfAnyFile(const char *entry, const char *suffix)
{
    const size_t length = std::strlen(entry);
    const size_t suffixLength = sizeof kTempSuffix - 1;
    const size_t tail = 1 + 2 * kRandomBytes + suffixLength;
    if (length < 2 + tail || length > 1 + TempName::kNamePart + tail || entry[0] != '.' ||
        entry[length - tail] != '.' || std::memcmp(entry + length - suffixLength, suffix, suffixLength) != 0)
        return false;
    return isHexDigits(entry + length - tail + 1, 2 * kRandomBytes);
}

// Whether entry is a temp name that tempNameFor gives a new file, of whatever name.
bool isNewFileTempName(const char *entry)
{
    return isTempNameOfAnyFile(entry, kNewSuffix);
}

// A folder in which this process found no temp file at a save, as the folder stood after that save
// (see removeStaleTempFiles). A few are kept, replaced in turn, so that remembering allocates
// nothing.
struct CleanFolder {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified = {};
    struct timespec changed = {};
    std::chrono::steady_clock::time_point listed;
};

constexpr size_t kCleanFoldersKept = 16;
// Past this time since its last listing a folder is listed again, whatever its times say: they are
// stamped to the file system's granularity, so that an entry made within a moment of the save
// after which they were taken may leave them as they were.
constexpr std::chrono::seconds kListingTrustedFor{1};

std::mutex cleanFoldersMutex;
CleanFolder cleanFolders[kCleanFoldersKept];
size_t nextCleanFolder = 0;

bool sameTime(const struct timespec &a, const struct timespec &b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool sameFolder(const CleanFolder &known, const struct stat &info)
{
    return known.device == info.st_dev && known.inode == info.st_ino;
}

// The time of the listing that found folder clean, when the folder is unchanged since it was
// remembered clean and that listing is recent enough to trust.
std::optional<std::chrono::steady_clock::time_point> knownCleanSince(int folder)
{
    struct stat info;
    if (::fstat(folder, &info) != 0)
        return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    const std::lock_guard guard(cleanFoldersMutex);
    for (const CleanFolder &known : cleanFolders) {
        if (sameFolder(known, info) && sameTime(known.modified, info.st_mtim) &&
            sameTime(known.changed, info.st_ctim) && now - known.listed < kListingTrustedFor)
            return known.listed;
    }
    return std::nullopt;
}

bool writeAll(int fd, const std::vector<uint8_t> &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = sysCalls().write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        if (written == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// Gives a new file keep's owner, group and mode as far as the saving user may.
bool takeOver(int fd, const FileKeeping &keep)
{
    mode_t mode = keep.mode;
    // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
    if (::fchown(fd, keep.owner, keep.group) != 0) {
        if (errno != EPERM)
            return false;
        if (::fchown(fd, static_cast<uid_t>(-1), keep.group) != 0) {
            if (errno != EPERM)
                return false;
            mode &= ~mode_t{S_IRWXG | S_ISGID};
        }
    }
    // The creation mode passes through the umask; fchmod sets the one the file must keep.
    return ::fchmod(fd, mode) == 0;
}

// Writes bytes to a fresh temp file and makes them durable. Gives the open descriptor, or -1
// with failure set and nothing left behind.
int writeTempFile(int folder, const char *tempName, const std::vector<uint8_t> &bytes, const FileKeeping &keep,
                  int32_t &failure)
{
    const int fd = sysCalls().openat(folder, tempName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure = saveFailureCode(errno);
        return -1;
    }
    if (takeOver(fd, keep) && writeAll(fd, bytes) && sysCalls().fsyncFile(fd) == 0)
        return fd;
    failure = saveFailureCode(errno);
    ::close(fd);
    ::unlinkat(folder, tempName, 0);
    return -1;
}

// Ends the temp file's descriptor: kept, with a record lock, where the save lock needs the new
// file locked; closed otherwise, where a late write error shows.
bool finishTempFile(FolderLock &lock, int fd, int32_t &failure)
{
    if (lock.locksFiles() ? lock.holdUntilRelease(fd) : ::close(fd) == 0)
        return true;
    failure = saveFailureCode(errno);
    if (lock.locksFiles())
        ::close(fd);
    return false;
}

FileIdentity identityOf(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0)
        return {};
    return FileIdentity::of(info);
}

// Where a process finds its open files by number, for linking an unnamed file to a name.
constexpr char kDescriptorFolder[] = "/proc/self/fd/";
constexpr int kNoUnnamedFiles = -2;

// Writes bytes to a new unnamed file in folder (O_TMPFILE), mode 0600, and makes them durable.
// Gives its descriptor; kNoUnnamedFiles where the file system, the kernel or a missing /proc
// rules that out; or -1 with failure set. Nothing is ever left behind: until it is linked to a
// name the file goes with its last descriptor, and after a crash with the file system's recovery.
int writeUnnamedFile(int folder, const std::vector<uint8_t> &bytes, int32_t &failure)
{
    static const bool descriptorsNamed = ::access(kDescriptorFolder, F_OK) == 0;
    if (!descriptorsNamed)
        return kNoUnnamedFiles;
    const int fd = sysCalls().openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // EISDIR: a kernel older than O_TMPFILE takes the flag for O_DIRECTORY.
        if (errno == EOPNOTSUPP || errno == EISDIR)
            return kNoUnnamedFiles;
        failure = saveFailureCode(errno);
        return -1;
    }
    if (takeOver(fd, kNewFile) && writeAll(fd, bytes) && sysCalls().fsyncFile(fd) == 0)
        return fd;
    failure = saveFailureCode(errno);
    ::close(fd);
    return -1;
}

// createFile where no unnamed file can be made: a named temp file, written, synced and linked to
// the name under the lock, which the clean-up of stale temp files relies on.
int32_t createThroughTempName(FolderLock &lock, const std::string &name, const std::vector<uint8_t> &bytes,
                              FileIdentity &created, FolderSync sync)
{
    int32_t failure = lock.lock(name);
    if (failure != VL_OK)
        return failure;
    const int folder = lock.fd();
    // Only the folder-wide lock keeps every other create's temp file out of the listing.
    if (!lock.locksFiles())
        removeStaleTempFiles(folder, name, true);
    const TempName temp = tempNameFor(name, kNewSuffix);
    const char *tempName = temp.text;
    const int fd = writeTempFile(folder, tempName, bytes, kNewFile, failure);
    if (fd < 0)
        return failure;
    const FileIdentity identity = identityOf(fd);
    if (::close(fd) != 0) {
        failure = saveFailureCode(errno);
        ::unlinkat(folder, tempName, 0);
        return failure;
    }
    const int linked = sysCalls().linkat(folder, tempName, folder, name.c_str(), 0);
    const int linkError = errno;
    ::unlinkat(folder, tempName, 0);
    if (linked != 0)
        return linkError == EEXIST ? VL_ERR_EXISTS : saveFailureCode(linkError);
    if (sync == FolderSync::Now && sysCalls().fsyncFolder(folder) != 0) {
        failure = saveFailureCode(errno);
        ::unlinkat(folder, name.c_str(), 0);
        return failure;
    }
    created = identity;
    return VL_OK;
}

} // namespace

int32_t saveFailureCode(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return VL_ERR_DISK_FULL;
    case EACCES:
    case EPERM:
        return VL_ERR_PERMISSION;
    case EROFS:
        return VL_ERR_READ_ONLY_FS;
    default:
        return VL_ERR_WRITE;
    }
}

ReplaceResult replaceFile(FolderLock &lock, const std::string &name, const std::vector<uint8_t> &bytes,
                          const FileKeeping &keep, int32_t &failure, FileIdentity &written)
{
    const int folder = lock.fd();
    const TempName temp = tempNameFor(name);
    const char *tempName = temp.text;
    const int fd = writeTempFile(folder, tempName, bytes, keep, failure);
    if (fd < 0)
        return ReplaceResult::FailedBeforeRename;
    const FileIdentity identity = identityOf(fd);
    if (!finishTempFile(lock, fd, failure)) {
        ::unlinkat(folder, tempName, 0);
        return ReplaceResult::FailedBeforeRename;
    }
    if (sysCalls().renameat(folder, tempName, folder, name.c_str()) != 0) {
        failure = saveFailureCode(errno);
        ::unlinkat(folder, tempName, 0);
        return ReplaceResult::FailedBeforeRename;
    }
    written = identity;
    if (sysCalls().fsyncFolder(folder) != 0) {
        failure = saveFailureCode(errno);
        return ReplaceResult::FailedAfterRename;
    }
    return ReplaceResult::Done;
}

int32_t createFile(FolderLock &lock, const std::string &name, const std::vector<uint8_t> &bytes, FileIdentity &created,
                   FolderSync sync)
{
    const int folder = lock.fd();
    int32_t failure = VL_ERR_WRITE;
    const int fd = writeUnnamedFile(folder, bytes, failure);
    if (fd == kNoUnnamedFiles)
        return createThroughTempName(lock, name, bytes, created, sync);
    if (fd < 0)
        return failure;
    const FileIdentity identity = identityOf(fd);
    // The lock covers the link alone: the file is whole and durable before it, and the folder
    // fsync after it may run beside other creates' and share the file system's commits with them.
    int32_t result = lock.lock(name);
    if (result != VL_OK) {
        ::close(fd);
        return result;
    }
    char descriptorPath[sizeof kDescriptorFolder + 12];
    std::snprintf(descriptorPath, sizeof descriptorPath, "%s%d", kDescriptorFolder, fd);
    const int linked = sysCalls().linkat(AT_FDCWD, descriptorPath, folder, name.c_str(), AT_SYMLINK_FOLLOW);
    const int linkError = errno;
    lock.unlock();
    ::close(fd);
    if (linked != 0)
        return linkError == EEXIST ? VL_ERR_EXISTS : saveFailureCode(linkError);
    if (sync == FolderSync::Now && sysCalls().fsyncFolder(folder) != 0) {
        failure = saveFailureCode(errno);
        // Under the lock again, so that a saver who already took the new file over keeps it.
        lock.lock(name);
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && FileIdentity::of(info) == identity)
            ::unlinkat(folder, name.c_str(), 0);
        lock.unlock();
        return failure;
    }
    created = identity;
    return VL_OK;
}

int32_t syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? VL_ERR_OPEN : saveFailureCode(errno);
    const int32_t result = sysCalls().fsyncFolder(fd) == 0 ? VL_OK : saveFailureCode(errno);
    ::close(fd);
    return result;
}

TempFileSweep removeStaleTempFiles(int folder, const std::string &name, bool newFilesToo)
{
    if (const auto listed = knownCleanSince(folder))
        return {true, *listed};
    const bool ownTempFiles = name.size() <= TempName::kNamePart;
    if (!ownTempFiles && !newFilesToo)
        return {};
    const auto listed = std::chrono::steady_clock::now();
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return {};
    DIR *list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return {};
    }
    bool clean = true;
    while (const dirent *entry = ::readdir(list)) {
        const char *entryName = entry->d_name;
        const bool stale =
            (ownTempFiles && isTempNameOf(entryName, name)) || (newFilesToo && isNewFileTempName(entryName));
        bool removed = false;
        struct stat info;
        if (stale && ::fstatat(folder, entryName, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            removed = ::unlinkat(folder, entryName, 0) == 0;
        if (!removed && (isTempNameOfAnyFile(entryName, kTempSuffix) || isNewFileTempName(entryName)))
            clean = false;
    }
    ::closedir(list);
    return {clean, listed};
}

void rememberCleanFolder(int folder, const TempFileSweep &sweep)
{
    struct stat info;
    if (::fstat(folder, &info) != 0)
        return;
    const std::lock_guard guard(cleanFoldersMutex);
    CleanFolder *slot = nullptr;
    for (CleanFolder &known : cleanFolders) {
        if (sameFolder(known, info))
            slot = &known;
    }
    if (!sweep.clean) {
        if (slot != nullptr)
            *slot = {};
        return;
    }
    if (slot == nullptr) {
        slot = &cleanFolders[nextCleanFolder];
        nextCleanFolder = (nextCleanFolder + 1) % kCleanFoldersKept;
    }
    *slot = {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim, sweep.listed};
}

} // namespace vestlock
