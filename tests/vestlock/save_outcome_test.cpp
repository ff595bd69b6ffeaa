// What a failed save reports is what is on disk: with any two of its steps failing, the result,
// the file and the handle agree, and the handle saves again afterwards. Each cause of a failure
// has its own code.
#include "save_faults.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>

namespace {

constexpr const char *kNewPassword = "new password";

// An operation that saves, and how to tell whether its change is what the file and a handle hold.
struct SavingOperation {
    const char *name;
    int32_t (*run)(int32_t handle);
    // Whether the handle shows the change.
    bool (*shownBy)(int32_t handle);
    // The password that opens the file once the change is in it.
    const char *passwordAfter;
};

const SavingOperation kOperations[] = {
    {"setvarnum", [](int32_t h) { return vl_setvarnum(h, 1, 22); }, [](int32_t h) { return readNum(h, 1) == 22; },
     "tulipcab"},
    {"commit",
     [](int32_t h) {
         EXPECT_EQ(vl_begin(h), VL_OK);
         EXPECT_EQ(vl_setvarnum(h, 1, 22), VL_OK);
         EXPECT_EQ(vl_copyadd(h, VL_COPY_APPEND, 7), VL_OK);
         return vl_commit(h);
     },
     [](int32_t h) { return readNum(h, 1) == 22 && readIds(h) == std::vector<int32_t>{7}; }, "tulipcab"},
    {"rekey", [](int32_t h) { return vl_lfrekey(h, kNewPassword, VL_KDF_MIN); }, [](int32_t) { return true; },
     kNewPassword},
};

// Whether the file opens with password and shows the operation's change.
bool fileHoldsTheChange(const std::string &path, const SavingOperation &operation)
{
    int32_t handle = 0;
    if (vl_lfopen(path.c_str(), 0, 1, operation.passwordAfter, &handle) != VL_OK)
        return false;
    const bool shown = operation.shownBy(handle);
    vl_lfclose(handle);
    return shown;
}

TEST(SaveOutcome, AnyTwoFailingStepsLeaveResultFileAndHandleInAgreement)
{
    // A save reaches at most 11 steps: lock, the five steps of the replacement, and the five of
    // putting the old file back.
    constexpr int kSteps = 11;
    std::set<int32_t> seen;
    for (const SavingOperation &operation : kOperations) {
        for (int first = 1; first <= kSteps; ++first) {
            for (int second = first + 1; second <= kSteps; ++second) {
                TempFolder folder;
                const std::string path = createLicense(folder);
                OpenHandle handle(path);
                const std::vector<uint8_t> old = readBytes(path);
                int32_t result;
                std::string trace;
                {
                    SaveFaults faults({first, second});
                    result = operation.run(handle);
                    trace = faults.trace();
                }
                SCOPED_TRACE(std::string(operation.name) + ": " + trace + "-> " + std::to_string(result));
                seen.insert(result);
                EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
                if (result == VL_OK || result == VL_ERR_NOT_DURABLE) {
                    EXPECT_TRUE(fileHoldsTheChange(path, operation));
                    EXPECT_TRUE(operation.shownBy(handle));
                } else {
                    EXPECT_TRUE(result == VL_ERR_WRITE || result == VL_ERR_LOCK);
                    EXPECT_EQ(readBytes(path), old);
                    EXPECT_EQ(readNum(handle, 1), 0);
                    EXPECT_TRUE(readIds(handle).empty());
                }
                // The handle knows the version on disk: its next save goes through, under the
                // password it holds the key of.
                ASSERT_EQ(vl_setvarnum(handle, 2, 99), VL_OK);
                const char *password =
                    result == VL_OK || result == VL_ERR_NOT_DURABLE ? operation.passwordAfter : "tulipcab";
                OpenHandle reopened(path, password);
                EXPECT_EQ(readNum(reopened, 2), 99);
            }
        }
    }
    // Every outcome was met: saved, not saved, and in place but not confirmed.
    EXPECT_EQ(seen, (std::set<int32_t>{VL_OK, VL_ERR_WRITE, VL_ERR_LOCK, VL_ERR_NOT_DURABLE}));
}

TEST(SaveOutcome, EachCauseOfAFailedSaveHasItsOwnCode)
{
    const struct {
        const char *name;
        SaveStep step;
        int error;
        int32_t expected;
    } cases[] = {
        {"no space for the temp file", SaveStep::Write, ENOSPC, VL_ERR_DISK_FULL},
        {"quota used up", SaveStep::Write, EDQUOT, VL_ERR_DISK_FULL},
        {"no space at fsync", SaveStep::FsyncFile, ENOSPC, VL_ERR_DISK_FULL},
        {"folder not writable", SaveStep::CreateTemp, EACCES, VL_ERR_PERMISSION},
        {"rename not permitted", SaveStep::Rename, EPERM, VL_ERR_PERMISSION},
        {"read-only file system", SaveStep::CreateTemp, EROFS, VL_ERR_READ_ONLY_FS},
        {"input/output error", SaveStep::Write, EIO, VL_ERR_WRITE},
        {"no locks", SaveStep::Lock, ENOLCK, VL_ERR_LOCK},
    };
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    const std::vector<uint8_t> old = readBytes(path);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        {
            SaveFaults faults(c.step, SaveFaults::Mode::Always, c.error);
            EXPECT_EQ(vl_setvarnum(handle, 1, 5), c.expected);
            EXPECT_EQ(vl_lfcreate(folder.file("new.lf").c_str(), "pw", VL_KDF_MIN),
                      c.step == SaveStep::Rename ? VL_OK : c.expected);
        }
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(readNum(handle, 1), 0);
        ::unlink(folder.file("new.lf").c_str());
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    }
}

} // namespace
