// Where the folder cannot be flock'ed exclusively through a read-only descriptor (as on network
// file systems that emulate flock with record locks), saves still work and still exclude each
// other, through a record lock on the file.
#include "save_faults.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// flock of the folder fails as NFS makes it fail for a read-only descriptor.
class SaveLockFallbackTest : public ::testing::Test {
protected:
    SaveFaults noFolderLock{SaveStep::Lock, SaveFaults::Mode::Always, EBADF};
    TempFolder folder;
    std::string path = createLicense(folder);
};

TEST_F(SaveLockFallbackTest, SavesCreatesAndCommitsWork)
{
    {
        OpenHandle handle(path);
        EXPECT_EQ(vl_setvarnum(handle, 1, 5), VL_OK);
        EXPECT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 6), VL_OK);
        ASSERT_EQ(vl_begin(handle), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 1, "pending"), VL_OK);
        EXPECT_EQ(vl_commit(handle), VL_OK);
    }
    EXPECT_EQ(vl_lfcreate(folder.file("second.lf").c_str(), "pw", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(vl_lfcreate(folder.file("second.lf").c_str(), "pw", VL_KDF_MIN), VL_ERR_EXISTS);
    EXPECT_EQ(noFolderLock.hits(), 5); // the fixture's create, three saves and a create
    OpenHandle reopened(path);
    EXPECT_EQ(readNum(reopened, 1), 5);
    EXPECT_EQ(readIds(reopened), std::vector<int32_t>{6});
    EXPECT_EQ(readChar(reopened, 1), "pending");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"second.lf", "test.lf"}));
}

TEST_F(SaveLockFallbackTest, SaveWaitsForARecordLockOnTheFile)
{
    OpenHandle handle(path);
    const int other = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &whole), 0);
    std::atomic<bool> released{false};
    bool releasedBeforeTheSaveEnded = false;
    std::thread saver([&] {
        EXPECT_EQ(vl_setvarnum(handle, 1, 55), VL_OK);
        releasedBeforeTheSaveEnded = released.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    released = true;
    ::close(other);
    saver.join();
    EXPECT_TRUE(releasedBeforeTheSaveEnded);
}

// Each writer reads, adds one and saves, and on a refusal reopens and tries again: with the lock
// held on whichever file the name refers to, no increment is lost.
TEST_F(SaveLockFallbackTest, ConcurrentWritersLoseNoUpdate)
{
    constexpr int kWriters = 4;
    constexpr int kIncrements = 15;
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&] {
            for (int done = 0; done < kIncrements;) {
                int32_t handle = 0;
                ASSERT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle), VL_OK);
                int32_t value = 0;
                ASSERT_EQ(vl_getvarnum(handle, 1, &value), VL_OK);
                const int32_t result = vl_setvarnum(handle, 1, value + 1);
                vl_lfclose(handle);
                if (result == VL_OK)
                    ++done;
                else
                    ASSERT_EQ(result, VL_ERR_CHANGED);
            }
        });
    }
    for (auto &writer : writers)
        writer.join();
    OpenHandle reopened(path);
    EXPECT_EQ(readNum(reopened, 1), kWriters * kIncrements);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

} // namespace
