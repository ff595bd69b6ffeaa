// A crafted file may ask for at most the key derivation of the strongest strength the library
// writes, so that refusing it costs no more than opening an honest file.
#include "support/license_fixture.h"
#include "vestlock/file_header.h"

#include <gtest/gtest.h>

#include <sodium.h>

namespace {

using vestlock::FileHeader;

std::vector<uint8_t> craftedFile(uint64_t opslimit, uint64_t memlimit)
{
    FileHeader header;
    header.opslimit = opslimit;
    header.memlimit = memlimit;
    const auto head = header.bytes();
    std::vector<uint8_t> file(head.begin(), head.end());
    file.resize(473, 0x5a); // the size of a small license file
    return file;
}

TEST(KdfBound, EveryStrengthWrittenIsAcceptedAndNothingBeyondTheStrongest)
{
    for (int32_t strength : {VL_KDF_MIN, VL_KDF_INTERACTIVE, VL_KDF_MODERATE}) {
        FileHeader written, parsed;
        ASSERT_EQ(vestlock::newHeader(strength, written), VL_OK);
        const auto bytes = written.bytes();
        EXPECT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), parsed), VL_OK) << strength;
    }
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    const struct {
        const char *name;
        uint64_t opslimit;
        uint64_t memlimit;
        int32_t expected;
    } cases[] = {
        {"strongest strength", crypto_pwhash_argon2id_OPSLIMIT_MODERATE, crypto_pwhash_argon2id_MEMLIMIT_MODERATE,
         VL_OK},
        {"one pass more", crypto_pwhash_argon2id_OPSLIMIT_MODERATE + 1, crypto_pwhash_argon2id_MEMLIMIT_MODERATE,
         VL_ERR_KDF_PARAMS},
        {"twice the memory", crypto_pwhash_argon2id_OPSLIMIT_MODERATE, 512 * kMiB, VL_ERR_KDF_PARAMS},
        {"16 passes over 1 GiB", 16, 1024 * kMiB, VL_ERR_KDF_PARAMS},
        {"1 pass over 1 GiB", 1, 1024 * kMiB, VL_ERR_KDF_PARAMS},
        {"16 passes over 8 KiB", 16, 8 * 1024, VL_ERR_KDF_PARAMS},
    };
    TempFolder folder;
    const std::string path = folder.file("crafted.lf");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = craftedFile(c.opslimit, c.memlimit);
        FileHeader parsed;
        EXPECT_EQ(vestlock::parseHeader(file.data(), file.size(), parsed), c.expected);
        if (c.expected == VL_OK)
            continue; // opening it would take the strongest derivation: a benchmark's job, not a test's
        writeBytes(path, file);
        int32_t handle = -1;
        EXPECT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle), c.expected);
        EXPECT_EQ(handle, 0);
    }
}

} // namespace
