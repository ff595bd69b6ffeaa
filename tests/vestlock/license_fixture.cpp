/*
 * Test helpers for the vestlock license calls. TempFolder owns a fresh folder under the system
 * temp directory and removes it, with its contents, on destruction. Free functions read and write
 * whole files, create and open licenses, and read values back. callBesidePipe keeps a stalled call
 * from hanging the test. Checks use EXPECT, so a failed call is reported and the helper still
 * returns.
 */
#include "license_fixture.h"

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
    // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
    // passed.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temp folder");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // Errors are swallowed so the destructor never throws during stack unwinding.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> TempFolder::entries() const
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    // Sorted so that comparisons do not depend on directory iteration order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> readBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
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
    // The marked starting value makes an output that was never written show up as a distinct,
    // recognisable result.
    int32_t value = -12345;
    EXPECT_EQ(vl_getvarnum(handle, variable, &value), VL_OK);
    return value;
}

std::string readChar(int32_t handle, int32_t variable)
{
    char buffer[VL_CHAR_MAX + 1] = "<unread>";
    EXPECT_EQ(vl_getvarchar(handle, variable, buffer), VL_OK);
    return buffer;
}

std::vector<int32_t> readIds(int32_t handle)
{
    std::vector<int32_t> ids;
    const int32_t count = readNum(handle, VL_NUM_COMPUTER_COUNT);
    // Copy positions are 1-based and run from 1 to the count.
    for (int32_t position = 1; position <= count; ++position) {
        int32_t id = 0;
        EXPECT_EQ(vl_copyget(handle, position, &id), VL_OK);
        ids.push_back(id);
    }
    return ids;
}

int32_t callBesidePipe(const std::string &fifo, const std::function<int32_t()> &call)
{
    auto result = std::async(std::launch::async, call);
    // After 10 seconds the call is taken to be blocked opening the FIFO for reading. Opening the
    // FIFO for writing lets that open return, so the wait below ends instead of hanging the test.
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the call waits for a writer of " << fifo;
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        result.wait();
        ::close(writer);
    }
    return result.get();
}
