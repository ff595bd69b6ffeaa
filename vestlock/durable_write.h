#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace vestlock {

class FolderLock;

// How far a replacement got. After a failure before the rename the old file is untouched; after a
// failure behind it (the folder fsync) the new file is in place but not known to be durable.
enum class ReplaceResult { Done, FailedBeforeRename, FailedAfterRename };

// What a replacement takes over from the file it replaces.
struct FileKeeping {
    mode_t mode;
    uid_t owner;
    gid_t group;
};

// The file a name refers to, without following a symbolic link.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    static FileIdentity of(const struct stat &info) { return {info.st_dev, info.st_ino}; }
    bool operator==(const FileIdentity &) const = default;
};

// Replaces file name in the folder held by lock with bytes: a temp file beside it (O_EXCL) given
// keep's owner, group and mode as far as the saving user may (see below), write, fsync, rename
// over, fsync the folder. No temp file is left in any case. On failure, failure receives the
// code of the cause (VL_ERR_DISK_FULL, VL_ERR_PERMISSION, VL_ERR_READ_ONLY_FS or VL_ERR_WRITE);
// once the rename is done, written receives the identity of the file now under the name.
// Allocates nothing, so that a failed save can always try to put the old bytes back.
//
// Only root may give a file to another owner: for anyone else the replacement is the saver's,
// keeps the group when the saver belongs to it, and otherwise loses the group's permission bits
// rather than grant them to the saver's own group.
ReplaceResult replaceFile(FolderLock &lock, const std::string &name, const std::vector<uint8_t> &bytes,
                          const FileKeeping &keep, int32_t &failure, FileIdentity &written);

// Whether a create syncs its folder before it returns, or leaves that to a later syncFolder, which
// one sync then serves for many new files. Until the folder is synced a crash of the system may
// lose the new name, and the file with it, but never leaves a part of a file under the name.
enum class FolderSync { Now, Later };

// Creates file name (mode 0600) in the folder opened by lock (FolderLock::open; createFile takes
// the lock itself) with bytes, durably, never replacing an existing file. The bytes go to an
// unnamed file (O_TMPFILE), which is synced before the lock is taken; under the lock it is linked
// to the name, which fails when the name exists; the folder is synced after the lock is let go.
// Where no unnamed file can be made, a temp file named for a new file (see removeStaleTempFiles)
// takes its place, all of it under the lock. VL_OK (and the new file's identity in created),
// VL_ERR_EXISTS, VL_ERR_LOCK or the code of the cause as for replaceFile; after a failure neither
// the file nor a temp file is left. With FolderSync::Later the folder is not synced.
int32_t createFile(FolderLock &lock, const std::string &name, const std::vector<uint8_t> &bytes, FileIdentity &created,
                   FolderSync sync = FolderSync::Now);

// Syncs folder, making durable the names that creates with FolderSync::Later gave files in it.
// VL_OK; VL_ERR_OPEN when there is no such folder; otherwise the code of the cause as for
// replaceFile.
int32_t syncFolder(const std::string &folder);

// What a clean-up of stale temp files found: whether the folder held no temp file of any name
// once it was done, and when the folder was last listed to find that out.
struct TempFileSweep {
    bool clean = false;
    std::chrono::steady_clock::time_point listed;
};

// Removes temp files that a save of file name left when its process died: regular files named as
// replaceFile names its temp files for that name and, with newFilesToo, as createFile names its
// temp files for any name; nothing else. Call with the lock held, so that no live save's temp
// file can be among them; newFilesToo only when the lock is the folder's flock, which every save
// and create in the folder takes. A name longer than the part of it that temp names keep is
// skipped, as its temp names could be another file's. Failures are ignored: a leftover stays for
// the next save.
//
// The folder is not listed where this process remembers it clean (rememberCleanFolder) and its
// modification and change times are still those it had then: no entry was made in it since, so
// there is nothing to remove. As file systems stamp those times to their own granularity, an entry
// made within a moment of that save may leave them as they were; so a folder whose last listing is
// a second old or more is listed again regardless. A leftover made after this process's last save
// in the folder is thus removed by the next save that removes such leftovers where the folder's
// times show it, and at the latest by the first such save a second after the last listing.
TempFileSweep removeStaleTempFiles(int folder, const std::string &name, bool newFilesToo);

// After a save under the same flock on the folder (not FolderLock::locksFiles, where saves of other
// files go on meanwhile) as the removeStaleTempFiles that gave sweep, done and with no temp file of
// its own left: remembers the folder, as it stands now, clean where sweep found it so, and
// forgets it otherwise.
void rememberCleanFolder(int folder, const TempFileSweep &sweep);

// The result code for a failed file system call's errno.
int32_t saveFailureCode(int error);

} // namespace vestlock
