// Damaged, altered and foreign files are refused with a code, never opened and never a crash.
#include "support/license_fixture.h"
#include "vestlock/file_header.h"
#include "vestlock/payload_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>

namespace {

using vestlock::FileHeader;

// Byte offsets of the header's fields.
constexpr size_t kVersionAt = 8;
// A flip anywhere in bytes 0 to 7 gives VL_ERR_NOT_LICENSE, as the bit-flip test expects.
constexpr size_t kAlgorithmAt = 12;
// The pass count is 8 bytes wide and ends where the memory limit begins.
constexpr size_t kOpslimitAt = 16;
constexpr size_t kMemlimitAt = 24;
constexpr size_t kSaltAt = 32;

// Each call overwrites probe.lf. The handle starts at 777 so that a refused open must be seen
// setting it to 0, and the default password is the one createLicense uses, since the good file
// opens with it.
int32_t openBytes(const TempFolder &folder, const std::vector<uint8_t> &bytes, const char *password = "tulipcab")
{
    const std::string path = folder.file("probe.lf");
    writeBytes(path, bytes);
    int32_t handle = 777;
    const int32_t result = vl_lfopen(path.c_str(), 0, 1, password, &handle);
    if (result == VL_OK)
        vl_lfclose(handle);
    else
        EXPECT_EQ(handle, 0);
    return result;
}

// Writes the low sizeof(T) bytes, least significant first, so uint32_t{4} at offset 8 becomes 04
// 00 00 00 in bytes 8 to 11. The uint64_t cast keeps the shift defined for every T up to 8 bytes.
template <typename T> void putLittleEndian(std::vector<uint8_t> &bytes, size_t at, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// A small license file with a little of every kind in it.
std::vector<uint8_t> smallLicense(const TempFolder &folder)
{
    const std::string path = createLicense(folder, "small.lf");
    OpenHandle handle(path);
    EXPECT_EQ(vl_setvarchar(handle, 3, "Quill"), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 2, -9), VL_OK);
    EXPECT_EQ(vl_setvardate(handle, 4, 7, 4, 2026), VL_OK);
    EXPECT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 31337), VL_OK);
    return readBytes(path);
}

TEST(DamagedFile, EverySingleBitFlipIsRefused)
{
    TempFolder folder;
    const std::vector<uint8_t> good = smallLicense(folder);
    ASSERT_EQ(openBytes(folder, good), VL_OK);
    // Every bit of every byte is tried, which is 8 opens per byte of the file.
    for (size_t byte = 0; byte < good.size(); ++byte) {
        // What a flip in each region may give: its field's own code, or a failed authentication.
        std::set<int32_t> allowed;
        // A flip in the memory limit always gives VL_ERR_KDF_PARAMS, because flipping one bit of a
        // power of two yields either zero or a value with two bits set. A flipped pass count may
        // still be accepted and only fail authentication. Any flip from the salt onward changes
        // the key or the authenticated data, so the open fails as a wrong password.
        if (byte < kVersionAt)
            allowed = {VL_ERR_NOT_LICENSE};
        else if (byte < kAlgorithmAt)
            // Another version this library reads (3) is bound to the ciphertext: authentication fails.
            allowed = {VL_ERR_NEWER_FORMAT, VL_ERR_DAMAGED, VL_ERR_PASSWORD};
        else if (byte < kMemlimitAt)
            allowed = {VL_ERR_KDF_PARAMS, VL_ERR_PASSWORD};
        else if (byte < kSaltAt)
            allowed = {VL_ERR_KDF_PARAMS};
        else
            allowed = {VL_ERR_PASSWORD};
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = good;
            flipped[byte] ^= static_cast<uint8_t>(1u << bit);
            const int32_t result = openBytes(folder, flipped);
            EXPECT_TRUE(allowed.count(result)) << "byte " << byte << " bit " << bit << " gave " << result;
        }
    }
}

TEST(DamagedFile, EveryTruncationIsRefused)
{
    TempFolder folder;
    const std::vector<uint8_t> good = smallLicense(folder);
    // Sizes under the header plus 16 bytes are too short to reach decryption and count as damaged;
    // longer cuts are read but fail authentication.
    for (size_t size = 0; size < good.size(); ++size) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(size));
        const int32_t result = openBytes(folder, cut);
        if (size == 0)
            EXPECT_EQ(result, VL_ERR_NOT_LICENSE);
        else if (size < FileHeader::kSize + 16)
            EXPECT_EQ(result, VL_ERR_DAMAGED) << "cut to " << size;
        else
            EXPECT_EQ(result, VL_ERR_PASSWORD) << "cut to " << size;
    }
    // One extra byte is not ignored; the open still fails authentication.
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    EXPECT_EQ(openBytes(folder, longer), VL_ERR_PASSWORD);
}

TEST(ForeignFile, IsRefusedWithItsOwnCode)
{
    TempFolder folder;
    const std::vector<uint8_t> good = smallLicense(folder);
    // Copies the good file and overwrites a single header field, so each case differs from a valid
    // file in one field only.
    const auto with = [&](size_t at, auto value) {
        std::vector<uint8_t> bytes = good;
        putLittleEndian(bytes, at, value);
        return bytes;
    };
    // Neither the text nor the 500 zeros carries the license mark in bytes 0 to 7.
    const std::string text = "[License]\r\nName=Acme\r\n";
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        int32_t expected;
    } cases[] = {
        {"text file", std::vector<uint8_t>(text.begin(), text.end()), VL_ERR_NOT_LICENSE},
        {"zeros", std::vector<uint8_t>(500, 0), VL_ERR_NOT_LICENSE},
        // Formats 2 and 3 are signed files and files with computer codes (signing_test.cpp,
        // signed_issue_test.cpp); 4 is the first this library does not know.
        {"newer format", with(kVersionAt, uint32_t{4}), VL_ERR_NEWER_FORMAT},
        {"far newer format", with(kVersionAt, uint32_t{0xffffffff}), VL_ERR_NEWER_FORMAT},
        {"format 0", with(kVersionAt, uint32_t{0}), VL_ERR_DAMAGED},
        {"other KDF", with(kAlgorithmAt, uint32_t{2}), VL_ERR_KDF_PARAMS},
        // These would take gigabytes or minutes if they were tried.
        {"memory 2 GiB", with(kMemlimitAt, uint64_t{1} << 31), VL_ERR_KDF_PARAMS},
        {"memory not a power of two", with(kMemlimitAt, uint64_t{3} << 13), VL_ERR_KDF_PARAMS},
        {"memory 4 TiB", with(kMemlimitAt, uint64_t{1} << 42), VL_ERR_KDF_PARAMS},
        {"memory below minimum", with(kMemlimitAt, uint64_t{4096}), VL_ERR_KDF_PARAMS},
        {"memory 0", with(kMemlimitAt, uint64_t{0}), VL_ERR_KDF_PARAMS},
        {"passes 0", with(kOpslimitAt, uint64_t{0}), VL_ERR_KDF_PARAMS},
        {"passes 2^32", with(kOpslimitAt, uint64_t{1} << 32), VL_ERR_KDF_PARAMS},
        {"passes 17", with(kOpslimitAt, uint64_t{17}), VL_ERR_KDF_PARAMS},
        // Accepted limits, but not the ones the key was made with.
        {"passes 2", with(kOpslimitAt, uint64_t{2}), VL_ERR_PASSWORD},
        {"memory 16 KiB", with(kMemlimitAt, uint64_t{16384}), VL_ERR_PASSWORD},
    };
    // With their own codes, these cases must be refused before any key is derived. The last two
    // reach derivation and fail only at authentication.
    for (const auto &c : cases)
        EXPECT_EQ(openBytes(folder, c.bytes), c.expected) << c.name;
}

TEST(ForeignFile, PathThatIsNoRegularFileIsRefusedAtOnce)
{
    TempFolder folder;
    const std::string fifo = folder.file("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A fifo, a directory and /dev/null are each not a regular file. Each must give VL_ERR_OPEN
    // and reset the handle from -1 to 0.
    for (const std::string &path : {fifo, folder.path(), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        int32_t handle = -1;
        EXPECT_EQ(callBesidePipe(fifo,
                                 [&] {
                                     return vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, "tulipcab",
                                                      &handle);
                                 }),
                  VL_ERR_OPEN);
        EXPECT_EQ(handle, 0);
    }
}

TEST(Secrecy, PasswordNeverReachesTheFileAndEverySaveHasAFreshNonce)
{
    const char *password = "Gr33n-Tulip-Cab-Password";
    const std::string secret = password;
    TempFolder folder;
    const std::string path = createLicense(folder, "secret.lf", password);
    OpenHandle handle(path, password);
    // The nonce is taken as the last kNonceSize bytes of the header; three distinct values for
    // three saves of the same text show that every save drew a new one.
    std::set<std::vector<uint8_t>> nonces;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(vl_setvarchar(handle, 1, "same text"), VL_OK);
        const std::vector<uint8_t> bytes = readBytes(path);
        ASSERT_GE(bytes.size(), FileHeader::kSize);
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), secret.begin(), secret.end()), bytes.end());
        const std::string text = "same text";
        // The saved text is also absent from the bytes, so the payload is not stored in plain
        // form.
        EXPECT_EQ(std::search(bytes.begin(), bytes.end(), text.begin(), text.end()), bytes.end());
        nonces.emplace(bytes.begin() + FileHeader::kSize - FileHeader::kNonceSize, bytes.begin() + FileHeader::kSize);
    }
    EXPECT_EQ(nonces.size(), 3u);
}

TEST(PayloadCodec, DecodesWhatItEncodesAndNothingElse)
{
    // These are edge values: a 50-character text, which is the longest accepted since 51 is
    // refused below, bytes outside ASCII, INT32_MIN, -1, and an ID list with a duplicate and a
    // negative.
    vestlock::LicenseContents contents;
    contents.chars[0] = std::string(50, 'q');
    contents.chars[32] = "\xff\x01";
    contents.nums[0] = INT32_MIN;
    contents.nums[28] = -1;
    contents.dates[8] = {12, 5, 9};
    contents.ids = {3, 3, -4};
    const std::vector<uint8_t> good = vestlock::encodePayload(contents);
    vestlock::LicenseContents decoded;
    ASSERT_EQ(vestlock::decodePayload(good.data(), good.size(), decoded), VL_OK);
    EXPECT_EQ(decoded, contents);

    // The list count sits 16 bytes from the end (then three IDs).
    const size_t countAt = good.size() - 16;
    // The count is 4 bytes, least significant first, followed by three 4-byte IDs, which is why it
    // sits 16 bytes from the end. Setting its top byte at countAt + 3 to 0x80 gives a count of at
    // least 2^31.
    const auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"empty", {}},
        {"text length 51", changed(0, 51)},
        {"text length 255", changed(0, 255)},
        {"NUL inside a text", changed(1, 0)},
        {"count one too many", changed(countAt, 4)},
        {"count one too few", changed(countAt, 2)},
        {"count beyond any list", changed(countAt + 3, 0x80)},
        {"a byte after the list", trailing},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"cut inside the numbers", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
    };
    for (const auto &d : damaged) {
        // Decoding into a copy of contents lets the next line show that a refused decode leaves
        // its output unchanged.
        vestlock::LicenseContents untouched = contents;
        EXPECT_EQ(vestlock::decodePayload(d.bytes.data(), d.bytes.size(), untouched), VL_ERR_DAMAGED) << d.name;
        EXPECT_EQ(untouched, contents) << d.name;
    }
}

} // namespace
