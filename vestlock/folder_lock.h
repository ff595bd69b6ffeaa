#pragma once

#include <cstdint>
#include <string>

namespace vestlock {

// An open descriptor of a license file's folder, holding an exclusive flock on it while it lives.
// Saves lock the folder rather than the file: the file is replaced by a rename, so a lock on it
// would stay with the old inode, and a separate lock file would be a stray file left behind. The
// descriptor also serves the *at calls and the folder fsync of the save. Readers never take it.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // VL_OK, VL_ERR_WRITE when the folder cannot be opened, VL_ERR_LOCK when another saver keeps
    // the lock longer than any save takes.
    int32_t acquire(const std::string &folder);

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace vestlock
