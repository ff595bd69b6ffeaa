// Values written through the library read back the same, at once and after close and reopen.
#include "support/license_fixture.h"
#include "vestlock/license_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

TEST(NewLicense, HoldsEmptyTextsZeroNumbersZeroDatesAndNoIds)
{
    TempFolder folder;
    OpenHandle handle(createLicense(folder));
    // Variables are numbered from 1, so each loop runs through the last number inclusive.
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable)
        EXPECT_EQ(readChar(handle, variable), "") << variable;
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable)
        EXPECT_EQ(readNum(handle, variable), 0) << variable;
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        // Preset to -1 so that a call leaving its outputs unwritten shows up as a mismatch against
        // 0.
        int32_t month = -1, day = -1, year = -1;
        ASSERT_EQ(vl_getvardate(handle, variable, &month, &day, &year), VL_OK);
        EXPECT_EQ(month, 0);
        EXPECT_EQ(day, 0);
        EXPECT_EQ(year, 0);
    }
    EXPECT_TRUE(readIds(handle).empty());
}

TEST(NewLicense, IsOwnerOnlyWhateverTheUmask)
{
    TempFolder folder;
    // umask 0777 would strip every permission bit and 0 none, so a 0600 result for each of the
    // three masks shows the create sets its mode itself.
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0777}}) {
        // The umask is process-wide; it is put back before any assertion, so a failing ASSERT
        // cannot leave it changed for later tests.
        const mode_t old = ::umask(mask);
        const std::string path = folder.file("mask" + std::to_string(mask) + ".lf");
        const int32_t result = vl_lfcreate(path.c_str(), "pw", VL_KDF_MIN);
        ::umask(old);
        ASSERT_EQ(result, VL_OK);
        struct stat info;
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        // 07777 drops the file-type bits and keeps permission, setuid, setgid and sticky bits, so
        // 0600 also means none of the special bits are set.
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "umask " << mask;
    }
}

TEST(NewLicense, NeverReplacesAFileAndLeavesNothingOnRefusal)
{
    TempFolder folder;
    const std::string path = folder.file("taken.lf");
    writeBytes(path, {'k', 'e', 'e', 'p'});
    EXPECT_EQ(vl_lfcreate(path.c_str(), "pw", VL_KDF_MIN), VL_ERR_EXISTS);
    EXPECT_EQ(readBytes(path), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

    // A strength the library refuses is an argument error, checked so that no file is made.
    EXPECT_EQ(vl_lfcreate(folder.file("odd.lf").c_str(), "pw", 7), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfcreate(folder.file("no/such/folder.lf").c_str(), "pw", VL_KDF_MIN), VL_ERR_WRITE);
    // After three refusals the folder still holds only the file that was already there: no temp
    // file or partial license is left behind.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"taken.lf"});
}

TEST(NewLicense, DefaultStrengthOpensWithItsPasswordOnly)
{
    TempFolder folder;
    const std::string path = folder.file("interactive.lf");
    ASSERT_EQ(vl_lfcreate(path.c_str(), "tulipcab", VL_KDF_INTERACTIVE), VL_OK);
    // Preset to nonzero to show that a refused open writes 0 to the handle.
    int32_t handle = 99;
    // The password differs only in the case of its last letter.
    EXPECT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcaB", &handle), VL_ERR_PASSWORD);
    EXPECT_EQ(handle, 0);
    ASSERT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle), VL_OK);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
}

TEST(RoundTrip, EveryKindSurvivesCloseAndReopen)
{
    // 50 bytes, the longest a character variable takes (51 is refused as too long).
    const std::string fifty(50, 'x');
    const std::string eightBit = "caf\xc3\xa9 \x01\x7f\xff";
    TempFolder folder;
    const std::string path = createLicense(folder);
    {
        OpenHandle handle(path);
        ASSERT_EQ(vl_setvarchar(handle, 1, "Acme Ltd."), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 2, fifty.c_str()), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 33, eightBit.c_str()), VL_OK);
        // Set and then cleared: the later empty value must replace a nonempty one, not be skipped.
        ASSERT_EQ(vl_setvarchar(handle, 17, "x"), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 17, ""), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 1, INT32_MIN), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 7, -1), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 9, 42), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 29, INT32_MAX), VL_OK);
        ASSERT_EQ(vl_setvardate(handle, 1, 12, 31, 2030), VL_OK);
        ASSERT_EQ(vl_setvardate(handle, 2, 12, 5, 9), VL_OK); // a time kept as hour, minute, second
        ASSERT_EQ(vl_setvardate(handle, 3, 0, 0, 0), VL_OK);
        ASSERT_EQ(vl_setvardate(handle, 9, -7, 400, INT32_MIN), VL_OK); // no calendar check
        // The list holds a duplicate 5; delete removes only its first occurrence, leaving -3, 5,
        // 0, INT32_MAX in insertion order.
        for (int32_t id : {5, -3, 5, 0, INT32_MAX})
            ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK);
        ASSERT_EQ(vl_copydelete(handle, 5), VL_OK); // the first 5 only
    }
    OpenHandle handle(path);
    EXPECT_EQ(readChar(handle, 1), "Acme Ltd.");
    EXPECT_EQ(readChar(handle, 2), fifty);
    EXPECT_EQ(readChar(handle, 33), eightBit);
    EXPECT_EQ(readChar(handle, 17), "");
    EXPECT_EQ(readNum(handle, 1), INT32_MIN);
    EXPECT_EQ(readNum(handle, 7), -1);
    EXPECT_EQ(readNum(handle, 9), 42);
    EXPECT_EQ(readNum(handle, 29), INT32_MAX);
    const struct {
        int32_t variable, month, day, year;
    } dates[] = {{1, 12, 31, 2030}, {2, 12, 5, 9}, {3, 0, 0, 0}, {9, -7, 400, INT32_MIN}, {4, 0, 0, 0}};
    for (const auto &date : dates) {
        int32_t month, day, year;
        ASSERT_EQ(vl_getvardate(handle, date.variable, &month, &day, &year), VL_OK);
        EXPECT_EQ(month, date.month) << date.variable;
        EXPECT_EQ(day, date.day) << date.variable;
        EXPECT_EQ(year, date.year) << date.variable;
    }
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{-3, 5, 0, INT32_MAX}));
    // The computer-count number variable follows the list length, 4 after one of five IDs was
    // deleted.
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 4);
}

TEST(RoundTrip, CharacterValueLeavesNothingOfAnEarlierValueInTheBuffer)
{
    TempFolder folder;
    OpenHandle handle(createLicense(folder));
    ASSERT_EQ(vl_setvarchar(handle, 5, "abc"), VL_OK);
    char buffer[VL_CHAR_MAX + 1];
    // Filling with '#' shows which bytes the read writes: with VL_CHAR_MAX 50, the expected 51
    // bytes are "abc" followed by 48 NULs, so the whole buffer is overwritten.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    ASSERT_EQ(vl_getvarchar(handle, 5, buffer), VL_OK);
    EXPECT_EQ(std::string(buffer, sizeof buffer), "abc" + std::string(VL_CHAR_MAX + 1 - 3, '\0'));
}

TEST(ComputerList, CountFollowsAddsAndDeletes)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    const struct {
        bool add;
        int32_t id;
        std::vector<int32_t> after;
    } steps[] = {
        {true, 7, {7}},     {true, 7, {7, 7}}, {true, 9, {7, 7, 9}}, {false, 7, {7, 9}}, {true, 7, {7, 9, 7}},
        {false, 7, {9, 7}}, {false, 9, {7}},   {false, 7, {}},       {true, -1, {-1}},
    };
    for (const auto &step : steps) {
        ASSERT_EQ(step.add ? vl_copyadd(handle, VL_COPY_APPEND, step.id) : vl_copydelete(handle, step.id), VL_OK);
        EXPECT_EQ(readIds(handle), step.after);
        EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), static_cast<int32_t>(step.after.size()));
    }
    // Opened while the first handle is still open: each add and delete was saved as it was made.
    OpenHandle reopened(path);
    EXPECT_EQ(readIds(reopened), std::vector<int32_t>{-1});
}

TEST(FileWriter, WritesWholeContentsInOneSave)
{
    TempFolder folder;
    const std::string path = folder.file("large.lf");
    vestlock::LicenseContents contents;
    contents.chars[0] = "Issuer";
    // Arrays are indexed from 0 and variables from 1, so nums[2] is number 3, chars[0] char 1 and
    // dates[8] date 9.
    contents.nums[2] = -5;
    contents.nums[VL_NUM_COMPUTER_COUNT - 1] = 3; // ignored: the count is the list's length
    contents.dates[8] = {1, 2, 3};
    for (int32_t id = 1; id <= 100000; ++id)
        contents.ids.push_back(id * 3);
    // 100000 IDs written in a single save, which must read back unchanged and in order.
    ASSERT_EQ(vestlock::writeLicenseFile(path, "pw", VL_KDF_MIN, contents), VL_OK);

    OpenHandle handle(path, "pw");
    EXPECT_EQ(readChar(handle, 1), "Issuer");
    EXPECT_EQ(readNum(handle, 3), -5);
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 100000);
    int32_t month, day, year;
    ASSERT_EQ(vl_getvardate(handle, 9, &month, &day, &year), VL_OK);
    EXPECT_EQ(std::vector<int32_t>({month, day, year}), std::vector<int32_t>({1, 2, 3}));
    EXPECT_EQ(readIds(handle), contents.ids);
    // A later add goes on from the written list, taking the count to 100001.
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 1), VL_OK);
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 100001);
}

TEST(FileWriter, RefusesContentsTheLibraryCouldNotHold)
{
    TempFolder folder;
    const struct {
        const char *name;
        std::string text;
        int32_t expected;
    } cases[] = {
        {"51 bytes", std::string(51, 'a'), VL_ERR_TOO_LONG},
        {"inner NUL", std::string("a\0b", 3), VL_ERR_ARGUMENT},
    };
    for (const auto &c : cases) {
        vestlock::LicenseContents contents;
        // chars[10] is character variable 11; one value of 51 bytes or with an inner NUL is enough
        // to refuse the whole contents.
        contents.chars[10] = c.text;
        EXPECT_EQ(vestlock::writeLicenseFile(folder.file("refused.lf"), "pw", VL_KDF_MIN, contents), c.expected)
            << c.name;
    }
    // Neither refused write left a file behind.
    EXPECT_TRUE(folder.entries().empty());
}

} // namespace
