#include "folder_lock.h"

#include "sys_calls.h"
#include "vestlock.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace vestlock {

namespace {

// A save holds the lock for one write, two fsyncs and a rename; far longer means a stuck holder.
constexpr auto kLockPatience = std::chrono::seconds(10);
constexpr auto kLockPoll = std::chrono::milliseconds(1);

} // namespace

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor ends the flock
}

int32_t FolderLock::acquire(const std::string &folder)
{
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0)
        return VL_ERR_WRITE;
    const auto deadline = std::chrono::steady_clock::now() + kLockPatience;
    for (;;) {
        if (sysCalls().flock(fd_, LOCK_EX | LOCK_NB) == 0)
            return VL_OK;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return VL_ERR_LOCK;
        if (std::chrono::steady_clock::now() >= deadline)
            return VL_ERR_LOCK;
        std::this_thread::sleep_for(kLockPoll);
    }
}

} // namespace vestlock
