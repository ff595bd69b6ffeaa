// Calls the library refuses: every refusal has its own code, changes nothing and leaves the
// caller's outputs alone.
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// One call made through a handle, the return code it must give, and a name that labels any
// failure.
struct Misuse {
    const char *name;
    std::function<int32_t(int32_t handle)> call;
    int32_t expected;
};

class MisuseTest : public ::testing::Test {
protected:
    // Gives the license one char, one num and one date variable and one copy id, 77, then
    // snapshots the file bytes. ASSERT stops the test if setup fails, because every later check
    // compares against this state.
    void SetUp() override
    {
        path = createLicense(folder);
        handle = std::make_unique<OpenHandle>(path);
        ASSERT_EQ(vl_setvarchar(*handle, 1, "kept"), VL_OK);
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        ASSERT_EQ(vl_setvardate(*handle, 1, 1, 2, 3), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 77), VL_OK);
        before = readBytes(path);
    }

    // Nothing a refused call could have touched has changed, in memory or on disk.
    void expectUnchanged(const char *name)
    {
        // Tags every failure below with the call that preceded the check.
        SCOPED_TRACE(name);
        EXPECT_EQ(readChar(*handle, 1), "kept");
        EXPECT_EQ(readNum(*handle, 1), 11);
        EXPECT_EQ(readIds(*handle), std::vector<int32_t>{77});
        int32_t month, day, year;
        ASSERT_EQ(vl_getvardate(*handle, 1, &month, &day, &year), VL_OK);
        EXPECT_EQ(std::vector<int32_t>({month, day, year}), std::vector<int32_t>({1, 2, 3}));
        EXPECT_EQ(readBytes(path), before);
        // Only the license itself may remain in the folder, so a refused call must leave no stray
        // file behind.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<OpenHandle> handle;
    std::vector<uint8_t> before;
};

// One character longer than the test expects setvarchar to accept, so the call must report
// VL_ERR_TOO_LONG.
const std::string kFiftyOne(51, 'z');

// Reads into throwaway outputs, so that the tables below hold one call per line.
int32_t getChar(int32_t handle, int32_t variable)
{
    // Sized for the longest value plus its terminator, so a successful read cannot overrun.
    char buffer[VL_CHAR_MAX + 1];
    return vl_getvarchar(handle, variable, buffer);
}

int32_t getNum(int32_t handle, int32_t variable)
{
    int32_t value;
    return vl_getvarnum(handle, variable, &value);
}

int32_t getDate(int32_t handle, int32_t variable)
{
    int32_t month, day, year;
    return vl_getvardate(handle, variable, &month, &day, &year);
}

int32_t copyGet(int32_t handle, int32_t position)
{
    int32_t id;
    return vl_copyget(handle, position, &id);
}

// Every call with an open handle and one wrong argument.
const std::vector<Misuse> kMisuses = {
    {"getvarchar 0", [](int32_t h) { return getChar(h, 0); }, VL_ERR_VARIABLE},
    {"getvarchar 34", [](int32_t h) { return getChar(h, 34); }, VL_ERR_VARIABLE},
    {"getvarchar NULL", [](int32_t h) { return vl_getvarchar(h, 1, nullptr); }, VL_ERR_ARGUMENT},
    {"getvarnum 0", [](int32_t h) { return getNum(h, 0); }, VL_ERR_VARIABLE},
    {"getvarnum 30", [](int32_t h) { return getNum(h, 30); }, VL_ERR_VARIABLE},
    {"getvarnum NULL", [](int32_t h) { return vl_getvarnum(h, 1, nullptr); }, VL_ERR_ARGUMENT},
    {"getvardate 0", [](int32_t h) { return getDate(h, 0); }, VL_ERR_VARIABLE},
    {"getvardate 10", [](int32_t h) { return getDate(h, 10); }, VL_ERR_VARIABLE},
    {"getvardate NULL", [](int32_t h) { return vl_getvardate(h, 1, nullptr, nullptr, nullptr); }, VL_ERR_ARGUMENT},
    {"setvarchar 0", [](int32_t h) { return vl_setvarchar(h, 0, "x"); }, VL_ERR_VARIABLE},
    {"setvarchar 34", [](int32_t h) { return vl_setvarchar(h, 34, "x"); }, VL_ERR_VARIABLE},
    {"setvarchar 51 bytes", [](int32_t h) { return vl_setvarchar(h, 1, kFiftyOne.c_str()); }, VL_ERR_TOO_LONG},
    {"setvarchar NULL", [](int32_t h) { return vl_setvarchar(h, 1, nullptr); }, VL_ERR_ARGUMENT},
    {"setvarnum 0", [](int32_t h) { return vl_setvarnum(h, 0, 5); }, VL_ERR_VARIABLE},
    {"setvarnum 30", [](int32_t h) { return vl_setvarnum(h, 30, 5); }, VL_ERR_VARIABLE},
    {"setvarnum 8", [](int32_t h) { return vl_setvarnum(h, VL_NUM_COMPUTER_COUNT, 0); }, VL_ERR_READ_ONLY},
    {"setvardate 0", [](int32_t h) { return vl_setvardate(h, 0, 1, 1, 1); }, VL_ERR_VARIABLE},
    {"setvardate 10", [](int32_t h) { return vl_setvardate(h, 10, 1, 1, 1); }, VL_ERR_VARIABLE},
    {"copyget 0", [](int32_t h) { return copyGet(h, 0); }, VL_ERR_POSITION},
    {"copyget count+1", [](int32_t h) { return copyGet(h, 2); }, VL_ERR_POSITION},
    {"copyget -1", [](int32_t h) { return copyGet(h, -1); }, VL_ERR_POSITION},
    {"copyget NULL", [](int32_t h) { return vl_copyget(h, 1, nullptr); }, VL_ERR_ARGUMENT},
    {"copyadd where 1", [](int32_t h) { return vl_copyadd(h, 1, 5); }, VL_ERR_ARGUMENT},
    {"copyadd where -1", [](int32_t h) { return vl_copyadd(h, -1, 5); }, VL_ERR_ARGUMENT},
    {"copydelete absent", [](int32_t h) { return vl_copydelete(h, 78); }, VL_ERR_NOT_FOUND},
};

TEST_F(MisuseTest, WrongArgumentsAreRefusedWithTheirCode)
{
    // The table probes just outside each accepted range as this test sees it: char variables 0 and
    // 34, num 0 and 30, date 0 and 10. Copy position 2 is count+1 because SetUp added exactly one
    // copy, and id 78 is absent because only 77 exists. Every refusal is followed by the full
    // state check, so a call that returns the right code but writes anyway still fails.
    for (const auto &misuse : kMisuses) {
        EXPECT_EQ(misuse.call(*handle), misuse.expected) << misuse.name;
        expectUnchanged(misuse.name);
    }
}

// Every call of a handle, with correct arguments otherwise.
const std::vector<Misuse> kHandleCalls = {
    {"getvarchar", [](int32_t h) { return getChar(h, 1); }, VL_ERR_HANDLE},
    {"getvarnum", [](int32_t h) { return getNum(h, 1); }, VL_ERR_HANDLE},
    {"getvardate", [](int32_t h) { return getDate(h, 1); }, VL_ERR_HANDLE},
    {"setvarchar", [](int32_t h) { return vl_setvarchar(h, 1, "x"); }, VL_ERR_HANDLE},
    {"setvarnum", [](int32_t h) { return vl_setvarnum(h, 1, 5); }, VL_ERR_HANDLE},
    {"setvardate", [](int32_t h) { return vl_setvardate(h, 1, 1, 1, 1); }, VL_ERR_HANDLE},
    {"copyget", [](int32_t h) { return copyGet(h, 1); }, VL_ERR_HANDLE},
    {"copyadd", [](int32_t h) { return vl_copyadd(h, 0, 5); }, VL_ERR_HANDLE},
    {"copydelete", [](int32_t h) { return vl_copydelete(h, 77); }, VL_ERR_HANDLE},
    {"lfclose", [](int32_t h) { return vl_lfclose(h); }, VL_ERR_HANDLE},
    // An unknown handle outranks a bad argument.
    {"getvarnum 0", [](int32_t h) { return getNum(h, 0); }, VL_ERR_HANDLE},
    {"getvarchar NULL", [](int32_t h) { return vl_getvarchar(h, 1, nullptr); }, VL_ERR_HANDLE},
};

TEST_F(MisuseTest, UnknownAndClosedHandlesAreRefusedAndHarmless)
{
    // A second handle on the same file is opened with the password the test expects to work and
    // then closed, giving a handle number that was once valid.
    int32_t closed = 0;
    ASSERT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &closed), VL_OK);
    ASSERT_EQ(vl_lfclose(closed), VL_OK);
    const int32_t open = *handle;
    // Each value must be refused: zero, a negative, both extremes, the open handle's neighbour and
    // the open handle with bit 20 flipped. For an open handle of 5, the last two are 6 and
    // 1048581.
    for (int32_t bad : {0, -1, INT32_MIN, INT32_MAX, open + 1, open ^ (1 << 20), closed}) {
        // kHandleCalls includes lfclose. The expectUnchanged check afterwards still reads through
        // *handle, so it also proves that a bad close never closed the real handle.
        for (const auto &call : kHandleCalls)
            EXPECT_EQ(call.call(bad), call.expected) << call.name << " with handle " << bad;
    }
    expectUnchanged("after the bad handles");
}

TEST_F(MisuseTest, RefusedReadsLeaveOutputsUntouched)
{
    // Each output starts at a sentinel and must still hold it after a refusal, which shows the
    // library writes outputs only on success.
    char buffer[VL_CHAR_MAX + 1] = "sentinel";
    int32_t number = 4242, month = 1, day = 2, year = 3, id = 99;
    EXPECT_EQ(vl_getvarchar(*handle, 34, buffer), VL_ERR_VARIABLE);
    // An invalid variable and an invalid handle must both leave the buffer untouched.
    EXPECT_EQ(vl_getvarchar(0, 1, buffer), VL_ERR_HANDLE);
    EXPECT_STREQ(buffer, "sentinel");
    EXPECT_EQ(vl_getvarnum(*handle, 30, &number), VL_ERR_VARIABLE);
    EXPECT_EQ(number, 4242);
    EXPECT_EQ(vl_getvardate(*handle, 10, &month, &day, &year), VL_ERR_VARIABLE);
    EXPECT_EQ(std::vector<int32_t>({month, day, year}), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(vl_copyget(*handle, 2, &id), VL_ERR_POSITION);
    EXPECT_EQ(id, 99);
}

TEST_F(MisuseTest, OpenChecksItsArgumentsAndClearsTheHandle)
{
    const char *file = path.c_str();
    const struct {
        const char *name;
        const char *file;
        int32_t reserved, mode;
        const char *password;
        int32_t expected;
    } cases[] = {
        {"reserved 1", file, 1, 1, "tulipcab", VL_ERR_ARGUMENT},
        {"mode 0", file, 0, 0, "tulipcab", VL_ERR_ARGUMENT},
        {"mode 2", file, 0, 2, "tulipcab", VL_ERR_ARGUMENT},
        {"NULL file", nullptr, 0, 1, "tulipcab", VL_ERR_ARGUMENT},
        {"empty file name", "", 0, 1, "tulipcab", VL_ERR_ARGUMENT},
        {"NULL password", file, 0, 1, nullptr, VL_ERR_ARGUMENT},
        {"wrong password", file, 0, 1, "tulipca", VL_ERR_PASSWORD},
        {"empty password", file, 0, 1, "", VL_ERR_PASSWORD},
        {"missing file", "/nonexistent/x.lf", 0, 1, "tulipcab", VL_ERR_OPEN},
        {"folder", "/tmp", 0, 1, "tulipcab", VL_ERR_OPEN},
    };
    for (const auto &c : cases) {
        // Preset to a nonzero value, so the check below shows that every refused open writes 0 to
        // the handle output rather than leaving it alone.
        int32_t opened = 1234;
        EXPECT_EQ(vl_lfopen(c.file, c.reserved, c.mode, c.password, &opened), c.expected) << c.name;
        EXPECT_EQ(opened, 0) << c.name;
    }
    // A null handle output is refused outright rather than written through.
    EXPECT_EQ(vl_lfopen(file, 0, 1, "tulipcab", nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfcreate(nullptr, "pw", VL_KDF_MIN), VL_ERR_ARGUMENT);
    // If this call created new.lf despite the null password, the folder check in expectUnchanged
    // would see the extra file.
    EXPECT_EQ(vl_lfcreate(folder.file("new.lf").c_str(), nullptr, VL_KDF_MIN), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfcreate("", "pw", VL_KDF_MIN), VL_ERR_ARGUMENT);
    expectUnchanged("after the refused opens");
}

} // namespace
