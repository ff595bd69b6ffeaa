#include "folder_lock.h"

#include "durable_write.h"
#include "sys_calls.h"
#include "vestlock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vestlock {

namespace {

// A save holds the lock for one write, two fsyncs and a rename; far longer means a stuck holder.
constexpr auto kLockPatience = std::chrono::seconds(10);

// The waits between tries for a busy lock. A create holds it only for one link, some tens of
// microseconds, so the first tries come soon; a save holds it for its syncs, so the waits grow
// to a millisecond rather than spin.
class LockWait {
public:
    // False once the patience is spent; otherwise sleeps before the next try.
    bool next()
    {
        if (std::chrono::steady_clock::now() >= deadline_)
            return false;
        std::this_thread::sleep_for(pause_);
        pause_ = std::min(pause_ * 2, kLongestPause);
        return true;
    }

private:
    static constexpr auto kLongestPause = std::chrono::microseconds(1000);
    const std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + kLockPatience;
    std::chrono::microseconds pause_{30};
};

bool recordLock(int fd)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &whole) == 0;
}

bool isBusy(int error)
{
    return error == EWOULDBLOCK || error == EAGAIN || error == EACCES || error == EINTR;
}

} // namespace

FolderLock::~FolderLock()
{
    // Closing the descriptors ends the flock and the record locks.
    for (int i = 0; i < heldCount_; ++i)
        ::close(heldFiles_[i]);
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

int32_t FolderLock::acquire(const std::string &folder, const std::string &name)
{
    const int32_t result = open(folder);
    return result == VL_OK ? lock(name) : result;
}

int32_t FolderLock::open(const std::string &folder)
{
    folderFd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return folderFd_ >= 0 ? VL_OK : saveFailureCode(errno);
}

int32_t FolderLock::lock(const std::string &name)
{
    LockWait wait;
    for (;;) {
        if (sysCalls().flock(folderFd_, LOCK_EX | LOCK_NB) == 0)
            return VL_OK;
        const int error = errno;
        if (error == EBADF || error == EINVAL || error == EOPNOTSUPP) {
            locksFiles_ = true;
            return lockFile(name);
        }
        if (!isBusy(error) || !wait.next())
            return VL_ERR_LOCK;
    }
}

void FolderLock::unlock()
{
    for (int i = 0; i < heldCount_; ++i)
        ::close(heldFiles_[i]);
    heldCount_ = 0;
    if (!locksFiles_)
        ::flock(folderFd_, LOCK_UN);
}

int32_t FolderLock::lockFile(const std::string &name)
{
    LockWait wait;
    for (;;) {
        // Non-blocking: a named pipe put in the file's place must not hold the save up.
        const int fd = ::openat(folderFd_, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            // No file (a create, or a file gone) or a link in its place: nothing to lock. The
            // create's link, or the save's changed-on-disk check, decides what happens.
            if (errno == ENOENT || errno == ELOOP)
                return VL_OK;
            return saveFailureCode(errno);
        }
        if (recordLock(fd)) {
            struct stat locked, named;
            if (::fstat(fd, &locked) == 0 && (::fstatat(folderFd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                                              FileIdentity::of(locked) == FileIdentity::of(named))) {
                heldFiles_[heldCount_++] = fd;
                return VL_OK;
            }
            // Another saver replaced the file while this one waited: lock the new one.
            ::close(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        if (!isBusy(error) || !wait.next())
            return VL_ERR_LOCK;
    }
}

bool FolderLock::holdUntilRelease(int file)
{
    if (heldCount_ == kMaxHeldFiles || !recordLock(file))
        return false;
    heldFiles_[heldCount_++] = file;
    return true;
}

} // namespace vestlock
