/*
 * Test helpers for the vl_ license-file calls and for scratch files. TempFolder makes a unique
 * folder and removes it with all its contents when destroyed. The readers fetch every char, number
 * and date variable plus the id list through a handle, sampleValues builds a full set with edge
 * values, and fillValues writes such a set inside one begin/commit. callBesidePipe runs a call
 * that may block on a FIFO and frees it after a timeout. Failed calls are recorded with EXPECT so
 * a test goes on, except in fillValues, which stops at its first failure.
 */
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <unistd.h>

TempFolder::TempFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vestlock-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so pattern must be a writable buffer;
    // afterwards it holds the path that was made.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing, and a failed removal is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Sorted so that tests can compare against a fixed list whatever order the directory returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A path that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // trunc replaces any earlier content, so a shorter write leaves no old bytes behind.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string createLicense(const TempFolder &folder, const std::string &name, const char *password)
{
    const std::string path = folder.file(name);
    EXPECT_EQ(vl_lfcreate(path.c_str(), password, VL_KDF_MIN), VL_OK) << path;
    return path;
}

OpenHandle::OpenHandle(const std::string &path, const char *password)
{
    EXPECT_EQ(vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle_), VL_OK) << path;
}

OpenHandle::~OpenHandle()
{
    vl_lfclose(handle_);
}

int32_t readNum(int32_t handle, int32_t variable)
{
    // If the read fails without writing, -12345 is returned and shows up in the failed comparison.
    int32_t value = -12345;
    EXPECT_EQ(vl_getvarnum(handle, variable, &value), VL_OK);
    return value;
}

std::string readChar(int32_t handle, int32_t variable)
{
    // Room for the longest text plus its terminator; "<unread>" stays if the call writes nothing.
    char buffer[VL_CHAR_MAX + 1] = "<unread>";
    EXPECT_EQ(vl_getvarchar(handle, variable, buffer), VL_OK);
    return buffer;
}

std::vector<int32_t> readIds(int32_t handle)
{
    std::vector<int32_t> ids;
    // Copy positions run from 1 to the count, so a count of 0 or less gives no ids.
    const int32_t count = readNum(handle, VL_NUM_COMPUTER_COUNT);
    for (int32_t position = 1; position <= count; ++position) {
        int32_t id = 0;
        EXPECT_EQ(vl_copyget(handle, position, &id), VL_OK);
        ids.push_back(id);
    }
    return ids;
}

LicenseValues readValues(int32_t handle)
{
    LicenseValues values;
    // Variables are numbered from 1, so variable v is stored at index v - 1.
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable)
        values.chars[static_cast<std::size_t>(variable - 1)] = readChar(handle, variable);
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable)
        values.nums[static_cast<std::size_t>(variable - 1)] = readNum(handle, variable);
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        auto &date = values.dates[static_cast<std::size_t>(variable - 1)];
        // The -1 parts stay if the call fails, so a failed read is visible in the output.
        date = {-1, -1, -1};
        EXPECT_EQ(vl_getvardate(handle, variable, &date[0], &date[1], &date[2]), VL_OK);
    }
    values.ids = readIds(handle);
    return values;
}

LicenseValues sampleValues()
{
    LicenseValues values;
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES; ++v)
        values.chars[static_cast<std::size_t>(v - 1)] = "text " + std::to_string(v);
    // The last char variable gets the longest allowed text, VL_CHAR_MAX characters.
    values.chars[VL_CHAR_VARIABLES - 1] = std::string(VL_CHAR_MAX, 'q'); // the longest text a variable holds
    for (int32_t v = 1; v <= VL_NUM_VARIABLES; ++v)
        values.nums[static_cast<std::size_t>(v - 1)] = -100 * v;
    values.nums[VL_NUM_VARIABLES - 1] = INT32_MIN;
    for (int32_t v = 1; v <= VL_DATE_VARIABLES; ++v)
        values.dates[static_cast<std::size_t>(v - 1)] = {v, 10 + v, 2000 + v};
    values.dates[3] = {23, 59, 7}; // date 4 is "Last Used Time"
    // The ids include a duplicate 7 and a negative value.
    values.ids = {7, -3, 7};
    // fillValues does not set this number and appends the ids instead, so the expected count is
    // the number of ids, 3.
    values.nums[VL_NUM_COMPUTER_COUNT - 1] = static_cast<int32_t>(values.ids.size());
    return values;
}

void fillValues(int32_t handle, const LicenseValues &values)
{
    // ASSERT returns from this function on the first failure, which leaves the begun change
    // uncommitted.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES; ++v)
        ASSERT_EQ(vl_setvarchar(handle, v, values.chars[static_cast<std::size_t>(v - 1)].c_str()), VL_OK) << v;
    for (int32_t v = 1; v <= VL_NUM_VARIABLES; ++v) {
        if (v != VL_NUM_COMPUTER_COUNT) {
            ASSERT_EQ(vl_setvarnum(handle, v, values.nums[static_cast<std::size_t>(v - 1)]), VL_OK) << v;
        }
    }
    for (int32_t v = 1; v <= VL_DATE_VARIABLES; ++v) {
        const auto &date = values.dates[static_cast<std::size_t>(v - 1)];
        ASSERT_EQ(vl_setvardate(handle, v, date[0], date[1], date[2]), VL_OK) << v;
    }
    for (const int32_t id : values.ids)
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK) << id;
    ASSERT_EQ(vl_commit(handle), VL_OK);
}

LicenseValues readFileValues(const std::string &path, const char *password)
{
    // A fresh handle, closed on return, so the values come from the file itself.
    OpenHandle fresh(path, password);
    return readValues(fresh);
}

// Prints every part of a value set, so gtest failure messages show the whole set.
std::ostream &operator<<(std::ostream &out, const LicenseValues &values)
{
    out << "chars:";
    for (const auto &text : values.chars)
        out << " \"" << text << '"';
    out << "\nnums:";
    for (int32_t number : values.nums)
        out << ' ' << number;
    out << "\ndates:";
    for (const auto &date : values.dates)
        out << ' ' << date[0] << '/' << date[1] << '/' << date[2];
    out << "\nids:";
    for (int32_t id : values.ids)
        out << ' ' << id;
    return out;
}

int32_t openResult(const std::string &path, const char *password)
{
    int32_t handle = 0;
    const int32_t result = vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
    // Closed on success so that probing a file leaves no open handle.
    if (result == VL_OK)
        vl_lfclose(handle);
    return result;
}

int32_t callBesidePipe(const std::string &fifo, const std::function<int32_t()> &call)
{
    // Runs on its own thread, so a call blocked on opening the FIFO cannot hang the test.
    auto result = std::async(std::launch::async, call);
    // After 10 seconds the failure is recorded, and opening the FIFO for writing without blocking
    // lets a blocked reader go on; the writer is closed once the call has returned.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waits for a writer of " << fifo;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        result.wait();
        ::close(writer);
    }
    return result.get();
}
