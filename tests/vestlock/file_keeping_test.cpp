// What a save keeps of the file it replaces (owner, group, mode), what it refuses to replace (a
// write-protected file, a file or link put in its place), and what it cleans up (temp files of a
// crashed save of the same file, and only those).
#include "other_user.h"
#include "save_faults.h"
#include "support/license_fixture.h"
#include "vestlock/sys_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct stat statOf(const std::string &path)
{
    struct stat info = {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

#define SKIP_UNLESS_ROOT()                                                                                             \
    if (::geteuid() != 0)                                                                                              \
    GTEST_SKIP() << "needs root to act as other users"

TEST(FileKeeping, SaveByRootKeepsOwnerGroupAndMode)
{
    SKIP_UNLESS_ROOT();
    const struct {
        uid_t owner;
        gid_t group;
        mode_t mode;
    } cases[] = {
        {kOtherUser, kOtherUsersGroup, 0600},
        {kOtherUser, kSharedGroup, 0640},
        {kOtherUser, kSharedGroup, 0660},
        {0, kSharedGroup, 0604},
    };
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    int32_t value = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group) + " " + std::to_string(c.mode));
        ASSERT_EQ(::chown(path.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        ASSERT_EQ(vl_setvarnum(handle, 1, ++value), VL_OK);
        const struct stat info = statOf(path);
        EXPECT_EQ(info.st_uid, c.owner);
        EXPECT_EQ(info.st_gid, c.group);
        EXPECT_EQ(info.st_mode & 07777, c.mode);
    }
}

// A user other than root cannot give the file away: it becomes the saver's, keeps its group where
// the saver belongs to it, and otherwise loses the group's permission bits.
TEST(FileKeeping, SaveByAnotherUserKeepsGroupWhereItMay)
{
    SKIP_UNLESS_ROOT();
    const struct {
        const char *name;
        gid_t group;
        mode_t mode;
        gid_t expectedGroup;
        mode_t expectedMode;
    } cases[] = {
        {"group shared with the saver", kSharedGroup, 0660, kSharedGroup, 0660},
        {"group the saver is not in", kForeignGroup, 0666, kOtherUsersGroup, 0606},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
        const std::string path = createLicense(folder);
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(runAsUser(kOtherUser, kOtherUsersGroup, {kSharedGroup},
                            [&] {
                                int32_t handle = 0;
                                int32_t result = vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle);
                                if (result == VL_OK)
                                    result = vl_setvarnum(handle, 1, 5);
                                return result;
                            }),
                  VL_OK);
        const struct stat info = statOf(path);
        EXPECT_EQ(info.st_uid, kOtherUser);
        EXPECT_EQ(info.st_gid, c.expectedGroup);
        EXPECT_EQ(info.st_mode & 07777, c.expectedMode);
        OpenHandle reopened(path);
        EXPECT_EQ(readNum(reopened, 1), 5);
    }
}

// The user's own file without write permission is refused before any work, and still reads; a
// folder the user may not write into refuses the temp file with its own code.
TEST(FileKeeping, WriteProtectedFileIsRefusedButOpensAndReads)
{
    SKIP_UNLESS_ROOT();
    const struct {
        const char *name;
        mode_t folderMode;
        mode_t fileMode;
        int32_t expected;
    } cases[] = {
        {"file 0400", 0777, 0400, VL_ERR_WRITE_PROTECTED},
        {"file 0444", 0777, 0444, VL_ERR_WRITE_PROTECTED},
        {"folder 0555", 0555, 0600, VL_ERR_PERMISSION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = createLicense(folder);
        {
            OpenHandle handle(path);
            ASSERT_EQ(vl_setvarnum(handle, 1, 7), VL_OK);
        }
        ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUsersGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
        const std::vector<uint8_t> before = readBytes(path);
        EXPECT_EQ(runAsUser(kOtherUser, kOtherUsersGroup, {},
                            [&] {
                                int32_t handle = 0;
                                if (vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle) != VL_OK)
                                    return INT32_MIN + 1;
                                int32_t value = 0;
                                if (vl_getvarnum(handle, 1, &value) != VL_OK || value != 7)
                                    return INT32_MIN + 2;
                                const int32_t result = vl_setvarnum(handle, 1, 8);
                                // The refused change is not shown either.
                                if (vl_getvarnum(handle, 1, &value) != VL_OK || value != 7)
                                    return INT32_MIN + 3;
                                return result;
                            }),
                  c.expected);
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        EXPECT_EQ(statOf(path).st_mode & 07777, c.fileMode);
    }
}

TEST(FileKeeping, FileOrLinkPutInThePlaceOfTheReadFileIsAChange)
{
    const struct {
        const char *name;
        bool asLink;
    } cases[] = {{"a link to a copy", true}, {"a copy of the same version", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const std::string path = createLicense(folder);
        OpenHandle handle(path);
        const std::string copy = folder.file("copy.lf");
        writeBytes(copy, readBytes(path));
        const std::string swap = folder.file("swap");
        if (c.asLink)
            ASSERT_EQ(::symlink("copy.lf", swap.c_str()), 0);
        else
            writeBytes(swap, readBytes(path));
        ASSERT_EQ(::rename(swap.c_str(), path.c_str()), 0);
        const std::vector<uint8_t> copyBefore = readBytes(copy);

        EXPECT_EQ(vl_setvarnum(handle, 1, 9), VL_ERR_CHANGED);
        EXPECT_EQ(S_ISLNK(statOf(path).st_mode), c.asLink);
        EXPECT_EQ(readBytes(copy), copyBefore);
        EXPECT_EQ(readNum(handle, 1), 0);
    }
}

// A save of path in a child, killed between writing its temp file and the rename, as a process of
// its own that dies mid-save: nothing this process remembers of the folder sees it happen.
void killSaveBeforeItsRename(const std::string &path)
{
    const pid_t child = ::fork();
    if (child == 0) {
        vestlock::sysCalls().renameat = [](int, const char *, int, const char *) {
            ::raise(SIGKILL);
            return -1;
        };
        int32_t handle = 0;
        if (vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle) != VL_OK)
            ::_exit(3);
        // The rename kills the process: a save that returns is a failure of the test either way.
        ::_exit(vl_setvarnum(handle, 1, 1) == VL_OK ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(FileKeeping, SaveAfterACrashRemovesThatFilesTempFilesOnly)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    createLicense(folder, "other.lf");
    // A save killed between writing its temp file and the rename.
    ASSERT_NO_FATAL_FAILURE(killSaveBeforeItsRename(path));
    std::vector<std::string> entries = folder.entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::string leftover = entries[0];
    EXPECT_EQ(leftover.rfind(".test.lf.", 0), 0u) << leftover;

    // Names a save of test.lf must leave alone.
    const std::vector<std::string> foreign = {
        ".other.lf.0123456789abcdef.tmp", // another file's temp file
        ".test.lf.0123456789ABCDEF.tmp",  ".test.lf.0123456789abcde.tmp",  ".test.lf.0123456789abcdef.tmp.bak",
        "test.lf.0123456789abcdef.tmp",   ".test.lf.0123456789abcdeg.tmp", "test.lf.bak",
    };
    for (const std::string &name : foreign)
        writeBytes(folder.file(name), {1, 2, 3});
    // A folder with a temp file's name is no leftover of a save either.
    ASSERT_EQ(::mkdir(folder.file(".test.lf.00000000000000ff.tmp").c_str(), 0700), 0);

    OpenHandle handle(path);
    ASSERT_EQ(vl_setvarnum(handle, 1, 2), VL_OK);
    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(), {".test.lf.00000000000000ff.tmp", "other.lf", "test.lf"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

// Saves skip the listing of a folder this process found clean at its last save there and that is
// unchanged since; a leftover another process makes after that save changes the folder, and the
// next save that could remove it does, whichever file's save came before.
TEST(FileKeeping, ALeftoverMadeAfterThisProcesssLastSaveIsRemovedByItsNextSave)
{
    const struct {
        const char *what;
        bool sameFileSavedLast;
    } cases[] = {
        {"the same file saved last", true},
        {"another file of the folder saved last", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string path = createLicense(folder);
        const std::string other = createLicense(folder, "other.lf");
        OpenHandle handle(path);
        OpenHandle otherHandle(other);
        // Saves by this process, the last of them leaving the folder remembered clean.
        ASSERT_EQ(vl_setvarnum(handle, 1, 2), VL_OK);
        ASSERT_EQ(vl_setvarnum(c.sameFileSavedLast ? handle : otherHandle, 1, 3), VL_OK);

        ASSERT_NO_FATAL_FAILURE(killSaveBeforeItsRename(path));
        ASSERT_EQ(folder.entries().size(), 3u);
        ASSERT_EQ(vl_setvarnum(handle, 1, 4), VL_OK);
        EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.lf", "test.lf"}));
    }
}

// A save that finds another file's leftover leaves it, and so does not remember the folder clean:
// the save of that file right after, with the folder as that save left it, still removes it.
TEST(FileKeeping, ALeftoverOfAnotherFileIsRemovedByItsFilesSaveRightAfter)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    const std::string other = createLicense(folder, "other.lf");
    ASSERT_NO_FATAL_FAILURE(killSaveBeforeItsRename(other));
    OpenHandle handle(path);
    OpenHandle otherHandle(other);
    ASSERT_EQ(vl_setvarnum(handle, 1, 2), VL_OK);
    ASSERT_EQ(folder.entries().size(), 3u);
    ASSERT_EQ(vl_setvarnum(otherHandle, 1, 3), VL_OK);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"other.lf", "test.lf"}));
}

} // namespace

namespace {

// A new license's first save in a child, killed between writing its temp file and linking it to
// its name; with unnamed, as on a file system with unnamed files, else with a named temp file.
void killCreateBeforeItsLink(const TempFolder &folder, bool unnamed)
{
    const pid_t child = ::fork();
    if (child == 0) {
        vestlock::sysCalls().linkat = [](int, const char *, int, const char *, int) {
            ::raise(SIGKILL);
            return -1;
        };
        if (!unnamed)
            refuseUnnamedFilesForGood();
        int32_t handle = 0;
        if (vl_lfnew(folder.file("never.lf").c_str(), "tulipcab", VL_KDF_MIN, &handle) != VL_OK)
            ::_exit(3);
        // The link kills the process: a save that returns is a failure of the test either way.
        ::_exit(vl_setvarnum(handle, 1, 1) == VL_OK ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(FileKeeping, AKilledCreateLeavesNothingWhereTheFileSystemHasUnnamedFiles)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    killCreateBeforeItsLink(folder, true);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

TEST(FileKeeping, ASaveOfAnyFileRemovesWhatAKilledCreateLeft)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    killCreateBeforeItsLink(folder, false);
    std::vector<std::string> entries = folder.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(".never.lf.", 0), 0u) << entries[0];
    EXPECT_TRUE(entries[0].ends_with(".new")) << entries[0];

    // Names no save may take for a create's leftover.
    const std::vector<std::string> foreign = {
        ".never.lf.0123456789ABCDEF.new", ".never.lf.0123456789abcde.new", ".never.lf.0123456789abcdef.new.bak",
        "never.lf.0123456789abcdef.new",  "..0123456789abcdef.new",        ".x.0123456789abcdeg.new",
    };
    for (const std::string &name : foreign)
        writeBytes(folder.file(name), {1, 2, 3});
    ASSERT_EQ(::mkdir(folder.file(".y.00000000000000ff.new").c_str(), 0700), 0);

    // A save of another file in the folder.
    OpenHandle handle(path);
    ASSERT_EQ(vl_setvarnum(handle, 1, 2), VL_OK);
    std::vector<std::string> expected = foreign;
    expected.insert(expected.end(), {".y.00000000000000ff.new", "test.lf"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.entries(), expected);
}

} // namespace
