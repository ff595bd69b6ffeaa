// Every allocation a call makes is made to fail in turn: the call returns VL_ERR_NO_MEMORY (no
// exception reaches the caller), the file and the handle's values stay as they were and no temp
// file is left; once memory is there again the same call succeeds.
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <sys/stat.h>

namespace {

// Allocations this thread may still make before the next one fails; negative: no limit.
thread_local long allocationsLeft = -1;

// Lets the next `allowed` allocations of this thread succeed and fails the one after them.
class AllocationLimit {
public:
    explicit AllocationLimit(long allowed) { allocationsLeft = allowed; }
    ~AllocationLimit() { allocationsLeft = -1; }
    AllocationLimit(const AllocationLimit &) = delete;
    AllocationLimit &operator=(const AllocationLimit &) = delete;
};

// Far more allocations than any call makes; reaching it means the call never succeeds.
constexpr long kMostAllocations = 10000;

// Runs call with 0, 1, 2, ... allocations allowed, so that each allocation it makes fails in turn,
// until it succeeds. Every failed run must have failed for want of memory, and afterFailure checks
// what it left behind. runs receives the number of runs, the successful one included.
void failEachAllocationInTurn(const std::function<int32_t()> &call, const std::function<void()> &afterFailure,
                              long &runs)
{
    int32_t result = VL_ERR_NO_MEMORY;
    for (runs = 0; runs < kMostAllocations && result != VL_OK; ++runs) {
        SCOPED_TRACE(runs);
        {
            AllocationLimit limit(runs);
            result = call();
        }
        if (result != VL_OK) {
            ASSERT_EQ(result, VL_ERR_NO_MEMORY);
            afterFailure();
        }
    }
    EXPECT_EQ(result, VL_OK);
}

} // namespace

void *operator new(std::size_t size)
{
    if (allocationsLeft == 0)
        throw std::bad_alloc();
    if (allocationsLeft > 0)
        --allocationsLeft;
    if (void *memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Every form of new that the library uses is replaced, so that each pairs with this delete (a
// sanitizer's own nothrow new would not). GCC cannot see that they pair when a caller's new and
// delete are inlined apart, and warns of a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *memory) noexcept
{
    std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept
{
    std::free(memory);
}
#pragma GCC diagnostic pop

namespace {

class OutOfMemoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = createLicense(folder);
        handle = std::make_unique<OpenHandle>(path);
        setValues();
    }

    // The values every change starts from, saved through the handle.
    void setValues()
    {
        for (int32_t id : readIds(*handle))
            ASSERT_EQ(vl_copydelete(*handle, id), VL_OK);
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        ASSERT_EQ(vl_setvarchar(*handle, 2, "a text longer than any short-string buffer"), VL_OK);
        ASSERT_EQ(vl_setvardate(*handle, 3, 1, 2, 3), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 5), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 6), VL_OK);
        old = readBytes(path);
    }

    void expectOldState()
    {
        EXPECT_EQ(readBytes(path), old);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        EXPECT_EQ(readNum(*handle, 1), 11);
        EXPECT_EQ(readChar(*handle, 2), "a text longer than any short-string buffer");
        int32_t month = 0, day = 0, year = 0;
        ASSERT_EQ(vl_getvardate(*handle, 3, &month, &day, &year), VL_OK);
        EXPECT_EQ(std::vector<int32_t>({month, day, year}), std::vector<int32_t>({1, 2, 3}));
        EXPECT_EQ(readIds(*handle), std::vector<int32_t>({5, 6}));
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<OpenHandle> handle;
    std::vector<uint8_t> old;
};

TEST_F(OutOfMemoryTest, FailedAllocationInAChangeKeepsFileAndValues)
{
    const struct {
        const char *name;
        int32_t (*change)(int32_t handle);
    } changes[] = {
        {"setvarchar", [](int32_t h) { return vl_setvarchar(h, 2, "another text, also longer than sixteen"); }},
        {"setvarnum", [](int32_t h) { return vl_setvarnum(h, 1, 12); }},
        {"setvardate", [](int32_t h) { return vl_setvardate(h, 3, 4, 5, 6); }},
        {"copyadd", [](int32_t h) { return vl_copyadd(h, VL_COPY_APPEND, 7); }},
        {"copydelete", [](int32_t h) { return vl_copydelete(h, 5); }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        long runs = 0;
        ASSERT_NO_FATAL_FAILURE(
            failEachAllocationInTurn([&] { return change.change(*handle); }, [&] { expectOldState(); }, runs));
        EXPECT_GT(runs, 1) << "the change made no allocation that could fail";
        setValues();
    }
}

// Makes each allocation of a transaction fail in turn, wherever it falls: in vl_begin, in a change
// or in vl_commit. The call that meets it returns VL_ERR_NO_MEMORY and the transaction, once
// rolled back if it is still open, has left file and values as they were.
TEST_F(OutOfMemoryTest, FailedAllocationInATransactionKeepsFileAndValues)
{
    // Each step runs only when the one before it succeeded.
    const auto transaction = [](int32_t h) {
        int32_t result = vl_begin(h);
        if (result == VL_OK)
            result = vl_setvarchar(h, 2, "another text, also longer than sixteen");
        if (result == VL_OK)
            result = vl_setvarnum(h, 1, 12);
        if (result == VL_OK)
            result = vl_setvardate(h, 3, 4, 5, 6);
        if (result == VL_OK)
            result = vl_copyadd(h, VL_COPY_APPEND, 7);
        if (result == VL_OK)
            result = vl_copydelete(h, 5);
        return result == VL_OK ? vl_commit(h) : result;
    };
    long runs = 0;
    ASSERT_NO_FATAL_FAILURE(failEachAllocationInTurn(
        [&] { return transaction(*handle); },
        [&] {
            const int32_t rolledBack = vl_rollback(*handle);
            EXPECT_TRUE(rolledBack == VL_OK || rolledBack == VL_ERR_NO_TRANSACTION) << rolledBack;
            expectOldState();
        },
        runs));
    EXPECT_GT(runs, 2) << "the transaction made no allocation that could fail";
    EXPECT_EQ(readIds(*handle), std::vector<int32_t>({6, 7}));
}

TEST_F(OutOfMemoryTest, FailedAllocationInARekeyKeepsTheFileAndItsPassword)
{
    long runs = 0;
    ASSERT_NO_FATAL_FAILURE(failEachAllocationInTurn([&] { return vl_lfrekey(*handle, "new password", VL_KDF_MIN); },
                                                     [&] {
                                                         expectOldState();
                                                         EXPECT_EQ(openResult(path, "tulipcab"), VL_OK);
                                                     },
                                                     runs));
    EXPECT_GT(runs, 1);
    EXPECT_EQ(openResult(path, "tulipcab"), VL_ERR_PASSWORD);
    EXPECT_EQ(openResult(path, "new password"), VL_OK);
}

TEST(OutOfMemory, FailedAllocationInCreateOpenLeavesNoFileAndAZeroHandle)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = -1;
    long runs = 0;
    ASSERT_NO_FATAL_FAILURE(failEachAllocationInTurn(
        [&] {
            handle = -1;
            return vl_lfcreateopen(path.c_str(), "tulipcab", VL_KDF_MIN, &handle);
        },
        [&] {
            EXPECT_EQ(handle, 0);
            EXPECT_TRUE(folder.entries().empty());
        },
        runs));
    EXPECT_GT(runs, 1);
    EXPECT_EQ(vl_setvarnum(handle, 1, 5), VL_OK);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
    OpenHandle opened(path);
    EXPECT_EQ(readNum(opened, 1), 5);
}

TEST(OutOfMemory, FailedAllocationInOpenClearsTheHandle)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    int32_t handle = -1;
    long runs = 0;
    ASSERT_NO_FATAL_FAILURE(failEachAllocationInTurn(
        [&] {
            handle = -1;
            return vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, "tulipcab", &handle);
        },
        [&] { EXPECT_EQ(handle, 0); }, runs));
    EXPECT_GT(runs, 1);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
}

TEST(OutOfMemory, FailedAllocationInCreateLeavesNoFile)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    long runs = 0;
    ASSERT_NO_FATAL_FAILURE(failEachAllocationInTurn([&] { return vl_lfcreate(path.c_str(), "tulipcab", VL_KDF_MIN); },
                                                     [&] { EXPECT_TRUE(folder.entries().empty()); }, runs));
    EXPECT_GT(runs, 1);
    OpenHandle opened(path);
    EXPECT_EQ(readNum(opened, 1), 0);
}

} // namespace
