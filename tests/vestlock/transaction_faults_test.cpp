// A commit, a rekey or a create-and-open that fails at any step of its save, once or always: the
// old file byte for byte (still opened by the old password), no temp file, and a handle that goes
// on from its state before the call.
#include "save_faults.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <utility>

namespace {

using Mode = SaveFaults::Mode;

const SaveStep kSaveSteps[] = {SaveStep::Lock,      SaveStep::CreateTemp, SaveStep::Write,
                               SaveStep::FsyncFile, SaveStep::Rename,     SaveStep::FsyncFolder};

std::string modeName(Mode mode)
{
    switch (mode) {
    case Mode::Once:
        return "Once";
    case Mode::Always:
        return "Always";
    case Mode::DiskFull:
        return "DiskFull";
    }
    return "?";
}

} // namespace

// Names for the test log instead of the enums' bytes.
void PrintTo(SaveStep step, std::ostream *out)
{
    *out << stepName(step);
}

void PrintTo(SaveFaults::Mode mode, std::ostream *out)
{
    *out << modeName(mode);
}

namespace {

int32_t expectedCode(SaveStep step, Mode mode = Mode::Once)
{
    if (mode == Mode::DiskFull)
        return VL_ERR_DISK_FULL;
    return step == SaveStep::Lock ? VL_ERR_LOCK : VL_ERR_WRITE;
}

// A transaction's changes, one of every kind; each runs only when the one before it succeeded.
int32_t changeEverything(int32_t handle)
{
    int32_t result = vl_setvarchar(handle, 2, "new text");
    if (result == VL_OK)
        result = vl_setvarnum(handle, 1, 12);
    if (result == VL_OK)
        result = vl_setvardate(handle, 3, 4, 5, 6);
    if (result == VL_OK)
        result = vl_copydelete(handle, 5);
    return result == VL_OK ? vl_copyadd(handle, VL_COPY_APPEND, 7) : result;
}

class SaveFaultTest : public ::testing::TestWithParam<std::tuple<SaveStep, Mode>> {
protected:
    void SetUp() override
    {
        path = createLicense(folder);
        handle = std::make_unique<OpenHandle>(path);
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        ASSERT_EQ(vl_setvarchar(*handle, 2, "old text"), VL_OK);
        ASSERT_EQ(vl_setvardate(*handle, 3, 1, 2, 3), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 5), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 6), VL_OK);
        old = readValues(*handle);
        oldBytes = readBytes(path);
    }

    SaveStep step() const { return std::get<0>(GetParam()); }
    Mode mode() const { return std::get<1>(GetParam()); }

    // The file, the folder and the handle are as before the failed call.
    void expectOldState()
    {
        EXPECT_EQ(readBytes(path), oldBytes);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        EXPECT_EQ(readValues(*handle), old);
    }

    // A failed step of a replace is met once, except that a failed folder sync is followed by
    // putting the old file back, which syncs the folder again.
    int hitsOfOneFailedSave() const
    {
        if (mode() == Mode::DiskFull)
            return 2; // a short write, then ENOSPC
        return step() == SaveStep::FsyncFolder ? 2 : 1;
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<OpenHandle> handle;
    LicenseValues old;
    std::vector<uint8_t> oldBytes;
};

using CommitFaultTest = SaveFaultTest;

TEST_P(CommitFaultTest, FailedCommitKeepsTheOldFileAndEndsTheTransactionWithNothingPending)
{
    LicenseValues changed;
    {
        SaveFaults faults(step(), mode());
        for (int attempt = 0; attempt < (mode() == Mode::Once ? 1 : 2); ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_EQ(vl_begin(*handle), VL_OK);
            ASSERT_EQ(changeEverything(*handle), VL_OK);
            changed = readValues(*handle);
            EXPECT_EQ(vl_commit(*handle), expectedCode(step(), mode()));
            expectOldState();
            EXPECT_EQ(vl_commit(*handle), VL_ERR_NO_TRANSACTION);
            EXPECT_EQ(vl_rollback(*handle), VL_ERR_NO_TRANSACTION);
        }
        if (mode() == Mode::Once) {
            EXPECT_EQ(faults.hits(), hitsOfOneFailedSave());
        }
    }
    // The handle commits again once the fault is gone (spent, or removed).
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(changeEverything(*handle), VL_OK);
    ASSERT_EQ(vl_commit(*handle), VL_OK);
    EXPECT_EQ(readFileValues(path), changed);
    EXPECT_EQ(readValues(*handle), changed);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

using RekeyFaultTest = SaveFaultTest;

TEST_P(RekeyFaultTest, FailedRekeyKeepsTheOldFileAndTheOldPassword)
{
    {
        SaveFaults faults(step(), mode());
        for (int attempt = 0; attempt < (mode() == Mode::Once ? 1 : 2); ++attempt) {
            SCOPED_TRACE(attempt);
            EXPECT_EQ(vl_lfrekey(*handle, "new password", VL_KDF_MIN), expectedCode(step(), mode()));
            expectOldState();
        }
        if (mode() == Mode::Once) {
            EXPECT_EQ(faults.hits(), hitsOfOneFailedSave());
        }
    }
    EXPECT_EQ(openResult(path, "tulipcab"), VL_OK);
    EXPECT_EQ(openResult(path, "new password"), VL_ERR_PASSWORD);
    // The handle kept the old key: what it saves now still opens with the old password.
    ASSERT_EQ(vl_setvarnum(*handle, 1, 99), VL_OK);
    LicenseValues expected = old;
    expected.nums[0] = 99;
    EXPECT_EQ(readFileValues(path, "tulipcab"), expected);
    // And the rekey succeeds once the fault is gone.
    ASSERT_EQ(vl_lfrekey(*handle, "new password", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(openResult(path, "tulipcab"), VL_ERR_PASSWORD);
    EXPECT_EQ(readFileValues(path, "new password"), expected);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<SaveStep, Mode>> &info)
{
    return stepName(std::get<0>(info.param)) + modeName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(EveryStep, CommitFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kSaveSteps),
                                            ::testing::Values(Mode::Once, Mode::Always)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(FullDisk, CommitFaultTest, ::testing::Values(std::make_tuple(SaveStep::Write, Mode::DiskFull)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(EveryStep, RekeyFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kSaveSteps),
                                            ::testing::Values(Mode::Once, Mode::Always)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(FullDisk, RekeyFaultTest, ::testing::Values(std::make_tuple(SaveStep::Write, Mode::DiskFull)),
                         caseName);

TEST(CreateOpenFaults, FailureAtAnyStepLeavesNoFileAndAZeroHandle)
{
    const SaveStep steps[] = {SaveStep::Lock,      SaveStep::CreateTemp, SaveStep::Write,
                              SaveStep::FsyncFile, SaveStep::Link,       SaveStep::FsyncFolder};
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    for (const bool unnamed : {true, false}) {
        for (SaveStep step : steps) {
            for (Mode mode : {Mode::Once, Mode::Always}) {
                SCOPED_TRACE(std::string(unnamed ? "unnamed temp file, " : "named temp file, ") + stepName(step) +
                             modeName(mode));
                SaveFaults faults(step, mode);
                if (!unnamed)
                    faults.refuseUnnamedFiles();
                int32_t handle = -1;
                EXPECT_EQ(vl_lfcreateopen(path.c_str(), "pw", VL_KDF_MIN, &handle), expectedCode(step));
                EXPECT_EQ(handle, 0);
                EXPECT_EQ(faults.hits(), 1);
                EXPECT_TRUE(folder.entries().empty());
            }
        }
    }
    int32_t handle = 0;
    ASSERT_EQ(vl_lfcreateopen(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 1, 5), VL_OK);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
    EXPECT_EQ(readFileValues(path, "pw").nums[0], 5);
}

} // namespace

namespace {

// A new license filled in one transaction whose commit, its one save, fails at a step: no file
// under the name, no temp file, the handle as before vl_begin and still new; the next commit
// creates the file.
TEST(NewLicenseFaults, AFailedFirstCommitLeavesNoFileAndAHandleThatCommitsLater)
{
    const SaveStep steps[] = {SaveStep::Lock,      SaveStep::CreateTemp, SaveStep::Write,
                              SaveStep::FsyncFile, SaveStep::Link,       SaveStep::FsyncFolder};
    TempFolder folder;
    OpenHandle source(createLicense(folder, "source.lf", "pw"), "pw");
    const std::string path = folder.file("new.lf");
    for (const auto &[fromSource, unnamed] : {std::pair{false, true}, std::pair{true, true}, std::pair{true, false}}) {
        for (SaveStep step : steps) {
            for (Mode mode : {Mode::Once, Mode::Always, Mode::DiskFull}) {
                if (mode == Mode::DiskFull && step != SaveStep::Write)
                    continue;
                SCOPED_TRACE(std::string(fromSource ? "from a source, " : "own key, ") +
                             (unnamed ? "unnamed temp file, " : "named temp file, ") + stepName(step) + modeName(mode));
                int32_t handle = 0;
                ASSERT_EQ(fromSource ? vl_lfnewfrom(source, path.c_str(), &handle)
                                     : vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, &handle),
                          VL_OK);
                const LicenseValues before = readValues(handle);
                const auto fill = [&] {
                    ASSERT_EQ(vl_begin(handle), VL_OK);
                    ASSERT_EQ(vl_setvarchar(handle, 2, "new text"), VL_OK);
                    ASSERT_EQ(vl_setvarnum(handle, 1, 12), VL_OK);
                    ASSERT_EQ(vl_setvardate(handle, 3, 4, 5, 6), VL_OK);
                    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 7), VL_OK);
                };
                fill();
                const LicenseValues filled = readValues(handle);
                {
                    SaveFaults faults(step, mode);
                    if (!unnamed)
                        faults.refuseUnnamedFiles();
                    EXPECT_EQ(vl_commit(handle), expectedCode(step, mode));
                    EXPECT_EQ(folder.entries(), std::vector<std::string>{"source.lf"});
                    EXPECT_EQ(readValues(handle), before);
                    EXPECT_EQ(vl_commit(handle), VL_ERR_NO_TRANSACTION);
                    if (mode == Mode::Once) {
                        EXPECT_EQ(faults.hits(), 1);
                    }
                }
                fill();
                ASSERT_EQ(vl_commit(handle), VL_OK);
                EXPECT_EQ(readFileValues(path, "pw"), filled);
                EXPECT_EQ(readValues(handle), filled);
                EXPECT_EQ(folder.entries(), (std::vector<std::string>{"new.lf", "source.lf"}));
                vl_lfclose(handle);
                ASSERT_EQ(::unlink(path.c_str()), 0);
            }
        }
    }
}

// The name taken at the very last step, by whatever got there first: VL_ERR_EXISTS and nothing
// left, for a create-and-open (handle 0) as for a new license's commit.
TEST(NewLicenseFaults, ANameTakenAtTheLinkGivesExistsAndLeavesNothing)
{
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temp file" : "named temp file");
        TempFolder folder;
        const std::string path = folder.file("new.lf");
        {
            SaveFaults faults(SaveStep::Link, Mode::Once, EEXIST);
            if (!unnamed)
                faults.refuseUnnamedFiles();
            int32_t handle = -1;
            EXPECT_EQ(vl_lfcreateopen(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_ERR_EXISTS);
            EXPECT_EQ(handle, 0);
            EXPECT_TRUE(folder.entries().empty());
        }
        int32_t handle = 0;
        ASSERT_EQ(vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
        ASSERT_EQ(vl_begin(handle), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 1, 5), VL_OK);
        {
            SaveFaults faults(SaveStep::Link, Mode::Once, EEXIST);
            if (!unnamed)
                faults.refuseUnnamedFiles();
            EXPECT_EQ(vl_commit(handle), VL_ERR_EXISTS);
        }
        EXPECT_TRUE(folder.entries().empty());
        EXPECT_EQ(readNum(handle, 1), 0);
        vl_lfclose(handle);
        EXPECT_TRUE(folder.entries().empty());
    }
}

} // namespace
