// A crafted file may ask for at most the key derivation of the strongest strength the library
// writes for its kind, so that refusing it costs no more than opening an honest file: VL_KDF_MODERATE
// for a license file, VL_KDF_SENSITIVE for an issuer key file, which only key files are made with.
#include "signing_fixture.h"
#include "vestlock/file_header.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cstring>
#include <functional>

namespace {

using vestlock::FileHeader;

// Builds a file from a default FileHeader that carries only the given limits, padded with the
// filler byte 0x5a to 473 bytes. Nothing after the header is a real body, so an accepted header is
// only parsed here and never opened.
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

// First checks that every strength the library writes for a license file parses back. Then it
// pushes the limits just past the moderate ones on either axis, and far past on one; the parser
// and vl_lfopen must refuse each of these alike.
TEST(KdfBound, EveryStrengthWrittenIsAcceptedAndNothingBeyondTheStrongest)
{
    // VL_KDF_SENSITIVE is left out: for a license file newHeader refuses it outright, as the next
    // test shows.
    for (int32_t strength : {VL_KDF_MIN, VL_KDF_INTERACTIVE, VL_KDF_MODERATE}) {
        FileHeader written, parsed;
        ASSERT_EQ(vestlock::newHeader(strength, written), VL_OK);
        const auto bytes = written.bytes();
        EXPECT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), parsed), VL_OK) << strength;
    }
    // 2^20 = 1048576 bytes. 512 * kMiB is twice libsodium's moderate memory limit of 256 MiB, and
    // 1024 * kMiB is its sensitive one.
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
        // Only the row that is exactly moderate expects VL_OK; every other row goes on to the open
        // below.
        if (c.expected == VL_OK)
            continue; // opening it would take the strongest derivation: a benchmark's job, not a test's
        writeBytes(path, file);
        // The handle starts at -1, so the check after the call proves that vl_lfopen writes 0 on
        // refusal rather than leaving the value it found.
        int32_t handle = -1;
        // The open must fail with the same code that parseHeader gave, so the refusal comes from
        // the header's limits and not from anything later in the file.
        EXPECT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle), c.expected);
        EXPECT_EQ(handle, 0);
    }
}

// A key file of format 2 with the given limits, a random public half, no product, and a sealed
// part that no passphrase opens.
std::vector<uint8_t> craftedKeyFile(uint64_t opslimit, uint64_t memlimit)
{
    // Layout: a version-2 header with the key-file magic over its first 8 bytes, a random 32-byte
    // public half, a product length of 0, then 48 filler bytes where the sealed seed and its tag
    // would be. Limits that are accepted therefore reach decryption and fail there.
    FileHeader header;
    header.version = 2;
    header.opslimit = opslimit;
    header.memlimit = memlimit;
    const auto head = header.bytes();
    std::vector<uint8_t> file(head.begin(), head.end());
    std::memcpy(file.data(), "VLSIGKEY", 8);
    file.resize(FileHeader::kSize + crypto_sign_PUBLICKEYBYTES);
    randombytes_buf(file.data() + FileHeader::kSize, crypto_sign_PUBLICKEYBYTES);
    file.push_back(0);
    file.resize(file.size() + crypto_sign_SEEDBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES, 0x5a);
    return file;
}

// The same limits are judged against two bounds. The license parser stops at moderate, while
// kdfLimitsAccepted with kKeyFileKdf goes up to sensitive. Both refuse values outside the shapes
// the library writes, such as memory that is not a power of two or below 8 KiB.
TEST(KdfBound, AKeyFileGoesUpToTheSensitiveStrengthAndALicenseFileNoFurtherThanModerate)
{
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    FileHeader license, key;
    // A known strength beyond the license bound gives VL_ERR_KDF_PARAMS; the unknown values -1 and
    // 4 below give VL_ERR_ARGUMENT instead.
    EXPECT_EQ(vestlock::newHeader(VL_KDF_SENSITIVE, license), VL_ERR_KDF_PARAMS);
    ASSERT_EQ(vestlock::newHeader(VL_KDF_SENSITIVE, key, vestlock::kKeyFileKdf), VL_OK);
    EXPECT_EQ(key.opslimit, crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE);
    EXPECT_EQ(key.memlimit, crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE);
    for (int32_t unknown : {-1, 4})
        EXPECT_EQ(vestlock::newHeader(unknown, key, vestlock::kKeyFileKdf), VL_ERR_ARGUMENT) << unknown;

    const struct {
        const char *name;
        uint64_t opslimit;
        uint64_t memlimit;
        int32_t license; // parsing a license file's header
        int32_t key;     // a key file's limits
        // Only one accepted row is cheap: 8 KiB is libsodium's minimum memory, so that open is run
        // all the way to its passphrase failure.
        bool cheap;      // a key derivation at these limits takes no time: vl_keyopen runs it
    } cases[] = {
        {"moderate", crypto_pwhash_argon2id_OPSLIMIT_MODERATE, crypto_pwhash_argon2id_MEMLIMIT_MODERATE, VL_OK, VL_OK,
         false},
        {"sensitive", crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE, crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE,
         VL_ERR_KDF_PARAMS, VL_OK, false},
        {"sensitive's passes over 8 KiB", crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE, 8 * 1024, VL_ERR_KDF_PARAMS, VL_OK,
         true},
        {"1 pass over 1 GiB", 1, 1024 * kMiB, VL_ERR_KDF_PARAMS, VL_OK, false},
        {"one pass more than sensitive", crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE + 1, 8 * 1024, VL_ERR_KDF_PARAMS,
         VL_ERR_KDF_PARAMS, false},
        {"twice sensitive's memory", 1, 2048 * kMiB, VL_ERR_KDF_PARAMS, VL_ERR_KDF_PARAMS, false},
        {"16 passes over 8 KiB", 16, 8 * 1024, VL_ERR_KDF_PARAMS, VL_ERR_KDF_PARAMS, false},
        {"memory not a power of two", 1, 1024 * kMiB - 8 * 1024, VL_ERR_KDF_PARAMS, VL_ERR_KDF_PARAMS, false},
        {"below the weakest memory", 1, 4 * 1024, VL_ERR_KDF_PARAMS, VL_ERR_KDF_PARAMS, false},
    };
    TempFolder folder;
    const std::string path = folder.file("crafted.key");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The license check reuses craftedFile, whose header keeps its default version. The
        // key-file bound is asked directly of a header that holds only the two limits.
        const std::vector<uint8_t> file = craftedFile(c.opslimit, c.memlimit);
        FileHeader parsed;
        EXPECT_EQ(vestlock::parseHeader(file.data(), file.size(), parsed), c.license);
        FileHeader limits;
        limits.opslimit = c.opslimit;
        limits.memlimit = c.memlimit;
        EXPECT_EQ(vestlock::kdfLimitsAccepted(limits, vestlock::kKeyFileKdf), c.key == VL_OK);

        // Every case, refused limits included, gets a well-formed key file at the same path, so a
        // failure of vl_keyfilepublic here could not come from the layout.
        writeBytes(path, craftedKeyFile(c.opslimit, c.memlimit));
        char publicKey[VL_PUBLIC_KEY_SIZE] = "";
        EXPECT_EQ(vl_keyfilepublic(path.c_str(), publicKey, nullptr), VL_OK) << "no key derivation, no limits";
        if (c.key == VL_OK && !c.cheap)
            continue; // opening it would take that derivation: a benchmark's job, not a test's
        int32_t handle = -1;
        // Accepted limits reach the sealed part, and its filler opens under no passphrase, so the
        // expected code is then VL_ERR_KEY_PASSPHRASE. Refused limits must give their own code.
        // The handle starts at -1, so its zeroing on failure is checked too.
        EXPECT_EQ(vl_keyopen(path.c_str(), kKeyPassphrase, &handle), c.key == VL_OK ? VL_ERR_KEY_PASSPHRASE : c.key);
        EXPECT_EQ(handle, 0);
    }
}

// The one test that runs the sensitive strength: two key derivations over 1 GiB.
TEST(KdfBound, AKeyFileMadeAtTheSensitiveStrengthOpens)
{
    TempFolder folder;
    const std::string path = folder.file("sensitive.key");
    char made[VL_PUBLIC_KEY_SIZE] = "";
    ASSERT_EQ(vl_keycreate2(path.c_str(), kKeyPassphrase, VL_KDF_SENSITIVE, "Quillwriter", made), VL_OK);
    const std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), FileHeader::kSize);
    // headerFields reads the limits back from the written bytes, so the check is on the file as
    // stored and not on what the create call reports.
    const FileHeader header = vestlock::headerFields(bytes.data());
    EXPECT_EQ(header.opslimit, crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE);
    EXPECT_EQ(header.memlimit, crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE);
    // OpenKey runs the second 1 GiB derivation; its public key must equal the one vl_keycreate2
    // reported.
    EXPECT_EQ(OpenKey(path).publicKey(), made);
}

// Four license-making calls are each tried with the key-file strength and with two unknown
// strengths. After every call, the folder and existing.lf must be exactly as before: a refused
// call neither creates new.lf nor rewrites the file it was asked to rekey.
TEST(KdfBound, LicenseCallsRefuseTheStrengthOfKeyFiles)
{
    TempFolder folder;
    const std::string existing = createLicense(folder, "existing.lf");
    const std::vector<uint8_t> existingBytes = readBytes(existing);
    const std::string fresh = folder.file("new.lf");
    const struct {
        const char *name;
        std::function<int32_t(int32_t strength)> call;
    } calls[] = {
        {"vl_lfcreate", [&](int32_t strength) { return vl_lfcreate(fresh.c_str(), "tulipcab", strength); }},
        {"vl_lfcreateopen",
         [&](int32_t strength) {
             // The -1 start lets the lambda check that a refused call writes 0 to the handle.
             int32_t handle = -1;
             const int32_t result = vl_lfcreateopen(fresh.c_str(), "tulipcab", strength, &handle);
             EXPECT_EQ(handle, 0);
             return result;
         }},
        {"vl_lfnew",
         [&](int32_t strength) {
             int32_t handle = -1;
             const int32_t result = vl_lfnew(fresh.c_str(), "tulipcab", strength, &handle);
             EXPECT_EQ(handle, 0);
             return result;
         }},
        {"vl_lfrekey", [&](int32_t strength) { return vl_lfrekey(OpenHandle(existing), "new password", strength); }},
    };
    const struct {
        int32_t strength;
        int32_t expected;
    } strengths[] = {{VL_KDF_SENSITIVE, VL_ERR_KDF_PARAMS}, {4, VL_ERR_ARGUMENT}, {-1, VL_ERR_ARGUMENT}};
    for (const auto &call : calls) {
        for (const auto &strength : strengths) {
            SCOPED_TRACE(std::string(call.name) + ", strength " + std::to_string(strength.strength));
            EXPECT_EQ(call.call(strength.strength), strength.expected);
            EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.lf"});
            EXPECT_EQ(readBytes(existing), existingBytes);
        }
    }
}

} // namespace
