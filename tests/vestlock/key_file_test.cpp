// Issuer key files: made once and never replaced, opened only with their passphrase and only when
// whole; the secret key never reaches a file but sealed. And this computer's ID.
#include "save_faults.h"
#include "signing_fixture.h"

#include "vestlock/issuer_key.h"
#include "vestlock/machine_id.h"
#include "vestlock/sys_calls.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <sys/stat.h>

namespace {

int32_t openKeyResult(const std::string &path, const char *passphrase = kKeyPassphrase)
{
    int32_t key = 1;
    const int32_t result = vl_keyopen(path.c_str(), passphrase, &key);
    if (result == VL_OK)
        vl_keyclose(key);
    else
        EXPECT_EQ(key, 0);
    return result;
}

TEST(KeyFile, IsMadeOnceWithOwnerOnlyAccessAndOpensWithItsPassphraseOnly)
{
    TempFolder folder;
    const std::string path = folder.file("issuer.key");
    const std::string publicKey = createKey(path);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(bytes.size(), 120u);

    char text[VL_PUBLIC_KEY_SIZE] = "untouched";
    EXPECT_EQ(vl_keycreate(path.c_str(), "another", VL_KDF_MIN, text), VL_ERR_EXISTS);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(vl_keycreate(folder.file("bad.key").c_str(), "p", 7, text), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_keycreate(folder.file("none/bad.key").c_str(), "p", VL_KDF_MIN, nullptr), VL_ERR_WRITE);
    EXPECT_EQ(vl_keycreate(nullptr, "p", VL_KDF_MIN, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"issuer.key"});

    EXPECT_EQ(openKeyResult(path), VL_OK);
    EXPECT_EQ(openKeyResult(path, "issuer key passphrasE"), VL_ERR_KEY_PASSPHRASE);
    EXPECT_EQ(openKeyResult(path, ""), VL_ERR_KEY_PASSPHRASE);
    EXPECT_EQ(openKeyResult(folder.file("missing.key")), VL_ERR_OPEN);
    EXPECT_EQ(openKeyResult(folder.path()), VL_ERR_OPEN);
    OpenKey key(path);
    EXPECT_EQ(key.publicKey(), publicKey);

    // Neither kind of file passes for the other.
    const std::string license = createLicense(folder);
    EXPECT_EQ(openKeyResult(license, "tulipcab"), VL_ERR_NOT_KEY_FILE);
    EXPECT_EQ(openResult(path, kKeyPassphrase), VL_ERR_NOT_LICENSE);
    // Two keys are two keys.
    EXPECT_NE(createKey(folder.file("second.key")), publicKey);
}

TEST(KeyFile, EveryBitFlipAndEveryTruncationIsRefused)
{
    TempFolder folder;
    const std::string path = folder.file("issuer.key");
    createKey(path);
    const std::vector<uint8_t> good = readBytes(path);
    const std::string probe = folder.file("probe.key");
    for (size_t byte = 0; byte < good.size(); ++byte) {
        std::set<int32_t> allowed;
        if (byte < 8)
            allowed = {VL_ERR_NOT_KEY_FILE};
        else if (byte < 12)
            allowed = {VL_ERR_NEWER_FORMAT, VL_ERR_NOT_KEY_FILE};
        else if (byte < 32)
            allowed = {VL_ERR_KDF_PARAMS, VL_ERR_KEY_PASSPHRASE};
        else
            allowed = {VL_ERR_KEY_PASSPHRASE};
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<uint8_t> flipped = good;
            flipped[byte] ^= static_cast<uint8_t>(1u << bit);
            writeBytes(probe, flipped);
            const int32_t result = openKeyResult(probe);
            EXPECT_TRUE(allowed.count(result)) << "byte " << byte << " bit " << bit << " gave " << result;
        }
    }
    for (size_t size = 0; size < good.size(); ++size) {
        writeBytes(probe, std::vector<uint8_t>(good.begin(), good.begin() + static_cast<ptrdiff_t>(size)));
        EXPECT_EQ(openKeyResult(probe), VL_ERR_NOT_KEY_FILE) << "cut to " << size;
    }
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    writeBytes(probe, longer);
    EXPECT_EQ(openKeyResult(probe), VL_ERR_NOT_KEY_FILE);
}

// Every buffer the library hands to write(2) while alive.
class WriteTrace {
public:
    WriteTrace()
    {
        written().clear();
        vestlock::sysCalls().write = [](int fd, const void *data, size_t size) {
            {
                std::lock_guard lock(mutex());
                const auto *bytes = static_cast<const uint8_t *>(data);
                written().insert(written().end(), bytes, bytes + size);
                written().push_back(0); // no match across two writes
            }
            return vestlock::realSysCalls().write(fd, data, size);
        };
    }
    ~WriteTrace() { vestlock::sysCalls() = vestlock::realSysCalls(); }

    static std::vector<uint8_t> &written()
    {
        static std::vector<uint8_t> bytes;
        return bytes;
    }

private:
    static std::mutex &mutex()
    {
        static std::mutex m;
        return m;
    }
};

bool contains(const std::vector<uint8_t> &haystack, const uint8_t *needle, size_t size)
{
    return std::search(haystack.begin(), haystack.end(), needle, needle + size) != haystack.end();
}

TEST(KeyFile, SecretKeyNeverReachesAFileButSealed)
{
    TempFolder folder;
    unsigned char seed[vestlock::kSeedSize];
    randombytes_buf(seed, sizeof seed);
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    const std::string keyPath = folder.file("issuer.key");
    const std::string license = createLicense(folder);
    {
        WriteTrace trace;
        vestlock::PublicKey made;
        ASSERT_EQ(vestlock::writeKeyFile(keyPath, kKeyPassphrase, VL_KDF_MIN, seed, made), VL_OK);
        EXPECT_TRUE(std::equal(made.begin(), made.end(), publicKey));
        OpenKey key(keyPath);
        OpenHandle handle(license);
        ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 1, "signed"), VL_OK);
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 5), VL_OK);
        ASSERT_EQ(vl_lfrekey(handle, "other", VL_KDF_MIN), VL_OK);
        ASSERT_EQ(vl_keydetach(handle), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 2, 1), VL_OK);
        const std::vector<uint8_t> &traced = WriteTrace::written();
        EXPECT_GT(traced.size(), 500u);
        EXPECT_FALSE(contains(traced, seed, sizeof seed));
        EXPECT_FALSE(contains(traced, secretKey, 32));
        EXPECT_FALSE(contains(traced, publicKey, sizeof publicKey)); // even that goes sealed
    }
    for (const std::string &name : folder.entries()) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = readBytes(folder.file(name));
        EXPECT_FALSE(contains(bytes, seed, sizeof seed));
        EXPECT_FALSE(contains(bytes, secretKey, 32));
    }
    EXPECT_EQ(verifyFile(license, OpenKey(keyPath).publicKey(), "other"), VL_OK);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secretKey, sizeof secretKey);
}

// Points the machine identity at a file of the test's for its scope.
class MachineIdFile {
public:
    MachineIdFile(const TempFolder &folder, const std::string &content)
    {
        const std::string path = folder.file("machine-id");
        writeBytes(path, std::vector<uint8_t>(content.begin(), content.end()));
        vestlock::machineIdFile() = path;
    }
    ~MachineIdFile() { vestlock::machineIdFile() = "/etc/machine-id"; }
};

int32_t machineId(const char *appKey, int32_t fallback = 424242)
{
    int32_t id = fallback;
    const int32_t result = vl_machineid(appKey, &id);
    return result == VL_OK ? id : result;
}

const char *const kAppKey = "com.example.quillwriter/2026";

TEST(ComputerId, IsAKeyedHashOfTheMachineIdentityThatNeverChanges)
{
    TempFolder folder;
    int32_t first;
    {
        MachineIdFile file(folder, "0123456789abcdef0123456789abcdef\n");
        first = machineId(kAppKey);
        EXPECT_EQ(machineId(kAppKey), first);
        // Fixed for all time, as licenses in the field list it: keyed BLAKE2b-128 of the 16 bytes,
        // computed apart from the library (Python hashlib), first 4 bytes little-endian.
        EXPECT_EQ(first, -1721353259);
        EXPECT_NE(machineId("com.example.otherproduct"), first);
    }
    {
        MachineIdFile same(folder, "0123456789ABCDEF0123456789ABCDEF");
        EXPECT_EQ(machineId(kAppKey), first);
    }
    {
        MachineIdFile other(folder, "0123456789abcdef0123456789abcdee\n");
        EXPECT_NE(machineId(kAppKey), first);
    }
}

TEST(ComputerId, MissingOrMalformedIdentityAndBadAppKeysAreRefused)
{
    TempFolder folder;
    for (const std::string &content :
         {std::string(), std::string("uninitialized\n"), std::string("0123456789abcdef0123456789abcde\n"),
          std::string("0123456789abcdef0123456789abcdef0\n"), std::string("0123456789abcdef0123456789abcdefg"),
          std::string("0123456789abcdef0123456789abcdef\n\n"), std::string("00000000000000000000000000000000\n"),
          std::string("0123456789abcdef-123456789abcdef\n")}) {
        MachineIdFile file(folder, content);
        EXPECT_EQ(machineId(kAppKey), VL_ERR_NO_MACHINE_ID) << content;
    }
    {
        MachineIdFile file(folder, "0123456789abcdef0123456789abcdef\n");
        vestlock::machineIdFile() = folder.file("missing");
        EXPECT_EQ(machineId(kAppKey), VL_ERR_NO_MACHINE_ID);
    }
    MachineIdFile file(folder, "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(machineId("fifteen bytes.."), VL_ERR_ARGUMENT);
    EXPECT_NE(machineId("sixteen bytes..."), VL_ERR_ARGUMENT);
    EXPECT_NE(machineId(std::string(64, 'k').c_str()), VL_ERR_ARGUMENT);
    EXPECT_EQ(machineId(std::string(65, 'k').c_str()), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_machineid(nullptr, nullptr), VL_ERR_ARGUMENT);
    int32_t untouched = 5;
    EXPECT_EQ(vl_machineid("short", &untouched), VL_ERR_ARGUMENT);
    EXPECT_EQ(untouched, 5);
}

} // namespace
