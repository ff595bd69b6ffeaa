#pragma once

#include <cstdint>
#include <string>

namespace vestlock {

// The save lock of a license file: an open descriptor of its folder, holding an exclusive flock
// on it while it lives. Saves lock the folder rather than the file: the file is replaced by a
// rename, so a lock on it would stay with the old inode, and a separate lock file would be a stray
// file left behind. The descriptor also serves the *at calls and the folder fsync of the save.
// Readers never take it.
//
// Where the file system cannot give an exclusive flock on a read-only descriptor (network file
// systems that turn flock into record locks refuse it with EBADF), the lock falls back to a
// record lock (an open file description lock) on the file itself, opened for writing. A lock
// taken on an inode counts only while the name still refers to that inode, so acquire checks
// that after locking and starts again otherwise; and every file the save puts under the name is
// locked before its rename (holdUntilRelease), so that a saver waiting for the name never gets
// in while this one is still at work.
class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    // Takes the lock for saving file name in folder (a name that does not exist yet, for a
    // create, is locked through the folder alone). VL_OK; VL_ERR_PERMISSION, VL_ERR_WRITE... when
    // the folder cannot be opened; VL_ERR_LOCK when no lock can be had, or another saver keeps it
    // longer than any save takes.
    int32_t acquire(const std::string &folder, const std::string &name);

    // acquire in two steps, for a create that writes its file in the folder before it locks:
    // open opens the folder (VL_OK or the code of the cause), lock takes the lock as acquire does.
    int32_t open(const std::string &folder);
    int32_t lock(const std::string &name);

    // Ends the lock early, keeping the folder open; lock may take it again.
    void unlock();

    int fd() const { return folderFd_; }

    // Whether files put under the name must be locked before their rename.
    bool locksFiles() const { return locksFiles_; }

    // Takes an exclusive record lock on file (a descriptor open for writing) and keeps the
    // descriptor, and so the lock, until the lock ends. False when that fails.
    bool holdUntilRelease(int file);

private:
    int32_t lockFile(const std::string &name);

    static constexpr int kMaxHeldFiles = 4; // the file, the new version, the old one put back
    int folderFd_ = -1;
    bool locksFiles_ = false;
    int heldFiles_[kMaxHeldFiles] = {-1, -1, -1, -1};
    int heldCount_ = 0;
};

} // namespace vestlock
