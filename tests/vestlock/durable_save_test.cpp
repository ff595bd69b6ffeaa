// A save that fails at any step leaves the old file byte for byte, no temp file, and the handle's
// values as they were; the handle saves again once the fault is gone.
#include "save_faults.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Mode = SaveFaults::Mode;

// Each test starts from a license holding a number, a text, a date and the ID list 5, 6, 5, plus a
// snapshot of its bytes, so expectOldState can compare both the disk and the handle's memory after
// a failed save.
class DurableSaveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = createLicense(folder);
        // The handle is opened in SetUp, after createLicense has made the file, and tests reach it
        // through *handle.
        handle = std::make_unique<OpenHandle>(path);
        // Every setter here saves as part of the call, which the fault tests below rely on, so old
        // is read only after the last one.
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        ASSERT_EQ(vl_setvarchar(*handle, 2, "old text"), VL_OK);
        ASSERT_EQ(vl_setvardate(*handle, 3, 1, 2, 3), VL_OK);
        // The list 5, 6, 5 holds a duplicate ID and gives copydelete both a first entry and a
        // middle entry to remove.
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 5), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 6), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 5), VL_OK);
        old = readBytes(path);
    }

    // The file, the folder and the handle's values are exactly as before the failed call.
    void expectOldState()
    {
        EXPECT_EQ(readBytes(path), old);
        // Only test.lf may be listed, so a temp file left behind by the failed save makes this
        // fail.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        EXPECT_EQ(readNum(*handle, 1), 11);
        EXPECT_EQ(readChar(*handle, 2), "old text");
        int32_t month, day, year;
        ASSERT_EQ(vl_getvardate(*handle, 3, &month, &day, &year), VL_OK);
        EXPECT_EQ(std::vector<int32_t>({month, day, year}), std::vector<int32_t>({1, 2, 3}));
        EXPECT_EQ(readIds(*handle), std::vector<int32_t>({5, 6, 5}));
    }

    // Another handle sees what this one saved last.
    int32_t numberOnDisk()
    {
        OpenHandle fresh(path);
        return readNum(fresh, 1);
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<OpenHandle> handle;
    std::vector<uint8_t> old;
};

// These are the save steps that SaveFaults can fail; each test arms one step at a time.
const SaveStep kSaveSteps[] = {SaveStep::Lock,      SaveStep::CreateTemp, SaveStep::Write,
                               SaveStep::FsyncFile, SaveStep::Rename,     SaveStep::FsyncFolder};

TEST_F(DurableSaveTest, FailureAtAnyStepOnceKeepsTheOldFileAndTheNextSaveWorks)
{
    for (SaveStep step : kSaveSteps) {
        SCOPED_TRACE(stepName(step));
        SaveFaults faults(step, Mode::Once);
        // A lock failure has its own code, and every later step reports VL_ERR_WRITE.
        EXPECT_EQ(vl_setvarnum(*handle, 1, 22), step == SaveStep::Lock ? VL_ERR_LOCK : VL_ERR_WRITE);
        // A failed folder sync is followed by putting the old file back, which syncs it again.
        EXPECT_EQ(faults.hits(), step == SaveStep::FsyncFolder ? 2 : 1);
        expectOldState();
        // Same fault still armed, but spent: the handle saves as before.
        ASSERT_EQ(vl_setvarnum(*handle, 1, 33), VL_OK);
        EXPECT_EQ(numberOnDisk(), 33);
        // Setting 11 again puts back the value expectOldState checks, and old is read again
        // because the save rewrote the file.
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        old = readBytes(path);
    }
}

TEST_F(DurableSaveTest, FailureAtAnyStepAlwaysKeepsTheOldFileUntilTheFaultIsGone)
{
    for (SaveStep step : kSaveSteps) {
        SCOPED_TRACE(stepName(step));
        {
            SaveFaults faults(step, Mode::Always);
            for (int attempt = 0; attempt < 2; ++attempt) {
                EXPECT_EQ(vl_setvarnum(*handle, 1, 22), step == SaveStep::Lock ? VL_ERR_LOCK : VL_ERR_WRITE);
                expectOldState();
            }
        }
        ASSERT_EQ(vl_setvarnum(*handle, 1, 44), VL_OK);
        EXPECT_EQ(numberOnDisk(), 44);
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        old = readBytes(path);
    }
}

TEST_F(DurableSaveTest, EveryKindOfChangeIsRolledBackWhenItsSaveFails)
{
    // The lambdas capture nothing, so they convert to plain function pointers.
    const struct {
        const char *name;
        int32_t (*change)(int32_t handle);
    } changes[] = {
        {"setvarchar", [](int32_t h) { return vl_setvarchar(h, 2, "new text"); }},
        {"setvarnum", [](int32_t h) { return vl_setvarnum(h, 1, 12); }},
        {"setvardate", [](int32_t h) { return vl_setvardate(h, 3, 4, 5, 6); }},
        {"copyadd", [](int32_t h) { return vl_copyadd(h, VL_COPY_APPEND, 7); }},
        {"copydelete first", [](int32_t h) { return vl_copydelete(h, 5); }},
        {"copydelete middle", [](int32_t h) { return vl_copydelete(h, 6); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        // Each case reuses the same fixture state, which works only because the failed change
        // before it was rolled back in memory and on disk.
        SaveFaults faults(SaveStep::Rename, Mode::Always);
        EXPECT_EQ(change.change(*handle), VL_ERR_WRITE);
        expectOldState();
    }
}

TEST_F(DurableSaveTest, FullDiskKeepsTheOldFile)
{
    {
        // A full disk must be reported as VL_ERR_DISK_FULL rather than VL_ERR_WRITE.
        SaveFaults faults(SaveStep::Write, Mode::DiskFull);
        EXPECT_EQ(vl_setvarchar(*handle, 2, "does not fit"), VL_ERR_DISK_FULL);
        EXPECT_EQ(faults.hits(), 2); // a short write, then ENOSPC
        expectOldState();
    }
    EXPECT_EQ(vl_setvarchar(*handle, 2, "fits now"), VL_OK);
}

TEST_F(DurableSaveTest, SaveKeepsTheFilesPermissions)
{
    // The three modes differ in their group and other bits. Writing the mode as the value makes
    // each pass change the contents and save, and the 07777 mask drops the file-type bits of
    // st_mode.
    for (mode_t mode : {mode_t{0640}, mode_t{0604}, mode_t{0600}}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(vl_setvarnum(*handle, 4, static_cast<int32_t>(mode)), VL_OK);
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}

TEST_F(DurableSaveTest, SaveWaitsForAnotherSaversLock)
{
    // Holding an exclusive flock on the folder blocks other savers; the thread closes the
    // descriptor after 200 ms, which releases the lock.
    const int folderFd = ::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folderFd, 0);
    ASSERT_EQ(::flock(folderFd, LOCK_EX), 0);
    std::thread release([folderFd] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::close(folderFd);
    });
    // VL_OK rather than VL_ERR_LOCK shows that the save waited for the lock instead of giving up.
    EXPECT_EQ(vl_setvarnum(*handle, 1, 55), VL_OK);
    release.join();
    EXPECT_EQ(numberOnDisk(), 55);
}

TEST_F(DurableSaveTest, SaveOverASymbolicLinkReplacesTheLinkedFile)
{
    const std::string link = folder.file("link.lf");
    // The relative target resolves inside the folder.
    ASSERT_EQ(::symlink("test.lf", link.c_str()), 0);
    {
        OpenHandle viaLink(link);
        ASSERT_EQ(vl_setvarnum(viaLink, 1, 66), VL_OK);
    }
    struct stat info;
    // lstat looks at the link itself, so this checks that the save replaced test.lf and left
    // link.lf a link.
    ASSERT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    OpenHandle fresh(path);
    EXPECT_EQ(readNum(fresh, 1), 66);
}

// With an unnamed temp file, and with a named one where the file system has no unnamed files.
TEST(DurableCreate, FailureAtAnyStepLeavesNoFile)
{
    // Creating a file has Link where a save has Rename.
    const SaveStep steps[] = {SaveStep::Lock,      SaveStep::CreateTemp, SaveStep::Write,
                              SaveStep::FsyncFile, SaveStep::Link,       SaveStep::FsyncFolder};
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    for (const bool unnamed : {true, false}) {
        for (SaveStep step : steps) {
            SCOPED_TRACE(std::string(unnamed ? "unnamed temp file, " : "named temp file, ") + stepName(step));
            SaveFaults faults(step, Mode::Always);
            // Refusing unnamed files makes the create use a named temp file, and the empty folder
            // shows that this file is removed on failure.
            if (!unnamed)
                faults.refuseUnnamedFiles();
            EXPECT_EQ(vl_lfcreate(path.c_str(), "pw", VL_KDF_MIN), step == SaveStep::Lock ? VL_ERR_LOCK : VL_ERR_WRITE);
            // One hit for every step, even FsyncFolder, because a failed create has no old file to
            // put back.
            EXPECT_EQ(faults.hits(), 1);
            EXPECT_TRUE(folder.entries().empty());
        }
    }
    ASSERT_EQ(vl_lfcreate(path.c_str(), "pw", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.lf"});
}

} // namespace
