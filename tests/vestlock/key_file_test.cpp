// Issuer key files: made once and never replaced, only with a long passphrase and a real strength;
// opened only with their passphrase and only when whole, in the exact layout of their format; the
// public half and the default product read without the passphrase, as the file says them; the
// secret key never reaches a file but sealed. And this computer's ID.
#include "save_faults.h"
#include "signing_fixture.h"

#include "vestlock/file_header.h"
#include "vestlock/issuer_key.h"
#include "vestlock/machine_id.h"
#include "vestlock/sys_calls.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>

namespace {

// Opens the key and, on success, closes it at once, so the many opens in the loops below keep no
// handle. On failure, the handle, which starts at 1, must come back as 0.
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

using Bytes = std::vector<uint8_t>;
using vestlock::FileHeader;

// Where format 2 keeps the public half and the product.
constexpr size_t kPublicAt = FileHeader::kSize;
// The 120-byte format-1 file checked below (header plus 48 sealed bytes) puts the header at 72
// bytes. The public half therefore sits at 72, the product length at 104 and the product from 105.
constexpr size_t kProductLengthAt = kPublicAt + crypto_sign_PUBLICKEYBYTES;
constexpr size_t kProductAt = kProductLengthAt + 1;
// 32 seed bytes plus libsodium's 16-byte XChaCha20-Poly1305 tag: 48 in all.
constexpr size_t kSealedSize = crypto_sign_SEEDBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;

// A random Ed25519 seed, wiped at the end of its scope.
struct Seed {
    // Each Seed is drawn from randombytes_buf. Copying is deleted, so only one object holds each
    // seed, and the wipe in the destructor covers it.
    Seed() { randombytes_buf(bytes, sizeof bytes); }
    ~Seed() { sodium_memzero(bytes, sizeof bytes); }
    Seed(const Seed &) = delete;
    Seed &operator=(const Seed &) = delete;

    // crypto_sign_seed_keypair also yields the secret key, which is wiped at once; only the public
    // half leaves the function.
    vestlock::PublicKey publicKey() const
    {
        vestlock::PublicKey key;
        unsigned char secret[crypto_sign_SECRETKEYBYTES];
        crypto_sign_seed_keypair(key.data(), secret, bytes);
        sodium_memzero(secret, sizeof secret);
        return key;
    }
    std::string publicText() const { return vestlock::publicKeyText(publicKey()); }

    unsigned char bytes[crypto_sign_SEEDBYTES];
};

// A key file in its documented layout, written apart from the library's writer, with the weakest
// key derivation: format 1 is the header and the sealed seed, format 2 puts the public half and the
// product between them. The seed is sealed under kKeyPassphrase with every byte before it as
// associated data. product is written as given, NULs and length unchecked; publicHalfOf, when
// given, is the seed whose public half format 2 keeps instead of the sealed seed's.
Bytes sealKeyFile(const Seed &seed, uint32_t version = 2, const std::string &product = "",
                  const Seed *publicHalfOf = nullptr)
{
    // The weakest limits keep each derivation here quick. Salt and nonce are fresh for every file,
    // so two files sealed from one seed still differ.
    FileHeader header;
    header.version = version;
    header.opslimit = crypto_pwhash_argon2id_OPSLIMIT_MIN;
    header.memlimit = crypto_pwhash_argon2id_MEMLIMIT_MIN;
    randombytes_buf(header.salt.data(), header.salt.size());
    randombytes_buf(header.nonce.data(), header.nonce.size());
    const auto head = header.bytes();
    Bytes file(head.begin(), head.end());
    // The first 8 bytes become the key-file magic; the bit-flip test expects a change to any of
    // them to be refused as not a key file.
    std::memcpy(file.data(), "VLSIGKEY", 8);
    if (version >= 2) {
        const vestlock::PublicKey publicHalf = (publicHalfOf ? *publicHalfOf : seed).publicKey();
        file.insert(file.end(), publicHalf.begin(), publicHalf.end());
        // The length is a single byte cast from product.size(), so the 255-byte product used below
        // is the longest this helper can describe.
        file.push_back(static_cast<uint8_t>(product.size()));
        file.insert(file.end(), product.begin(), product.end());
    }
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    EXPECT_EQ(crypto_pwhash(key, sizeof key, kKeyPassphrase, std::strlen(kKeyPassphrase), header.salt.data(),
                            header.opslimit, static_cast<size_t>(header.memlimit), crypto_pwhash_ALG_ARGON2ID13),
              0);
    // sealedAt marks where the seed's ciphertext begins, and it is also the length of the
    // associated data: the header, plus the public half and product in format 2. Changing any of
    // those bytes therefore makes decryption fail, which vl_keyopen reports as
    // VL_ERR_KEY_PASSPHRASE.
    const size_t sealedAt = file.size();
    file.resize(sealedAt + kSealedSize);
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + sealedAt, nullptr, seed.bytes, sizeof seed.bytes,
                                               file.data(), sealedAt, nullptr, header.nonce.data(), key);
    sodium_memzero(key, sizeof key);
    return file;
}

// The public text of the key file's public half as its bytes say, for format 2.
std::string storedPublicText(const Bytes &file)
{
    // Copies the 32 bytes at kPublicAt unchecked, so the expected text follows whatever the file
    // holds, even when it has been altered.
    vestlock::PublicKey key;
    std::copy_n(file.begin() + kPublicAt, key.size(), key.begin());
    return vestlock::publicKeyText(key);
}

struct FilePublic {
    int32_t result;
    std::string publicKey;
    std::string product;
};

// vl_keyfilepublic; the buffers must be untouched after a failure.
FilePublic filePublic(const std::string &path)
{
    // Both buffers start as "untouched", so a failure that wrote to either one shows up in the
    // checks below; on success their contents are returned as strings.
    char text[VL_PUBLIC_KEY_SIZE] = "untouched";
    char product[VL_CHAR_MAX + 1] = "untouched";
    const int32_t result = vl_keyfilepublic(path.c_str(), text, product);
    if (result != VL_OK) {
        EXPECT_STREQ(text, "untouched");
        EXPECT_STREQ(product, "untouched");
    }
    return {result, text, product};
}

// The default product of the opened key, "" for none.
std::string defaultProduct(const std::string &path)
{
    // The default product is read from a key opened with the passphrase through IssuerKey::open;
    // "not opened" cannot match any expected product.
    std::shared_ptr<vestlock::IssuerKey> key;
    EXPECT_EQ(vestlock::IssuerKey::open(path.c_str(), kKeyPassphrase, key), VL_OK) << path;
    return key ? key->defaultProduct() : "not opened";
}

// A created key file has mode 0600 and is 153 bytes: 105 before the product, no product, and 48
// sealed. It is never replaced, and refused creates leave no file behind.
TEST(KeyFile, IsMadeOnceWithOwnerOnlyAccessAndOpensWithItsPassphraseOnly)
{
    TempFolder folder;
    const std::string path = folder.file("issuer.key");
    const std::string publicKey = createKey(path);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_EQ(bytes.size(), 153u);

    char text[VL_PUBLIC_KEY_SIZE] = "untouched";
    // A second create under the same name fails with VL_ERR_EXISTS and leaves both the public-key
    // buffer and the file's bytes as they were.
    EXPECT_EQ(vl_keycreate(path.c_str(), "another passphrase", VL_KDF_MIN, text), VL_ERR_EXISTS);
    EXPECT_STREQ(text, "untouched");
    EXPECT_EQ(readBytes(path), bytes);
    // Strength 7 is unknown, a path in a missing folder gives VL_ERR_WRITE, and a null path gives
    // VL_ERR_ARGUMENT; the entries check after them shows that none of these made a file.
    EXPECT_EQ(vl_keycreate(folder.file("bad.key").c_str(), "bad key passphrase", 7, text), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_keycreate(folder.file("none/bad.key").c_str(), "bad key passphrase", VL_KDF_MIN, nullptr),
              VL_ERR_WRITE);
    EXPECT_EQ(vl_keycreate(nullptr, "bad key passphrase", VL_KDF_MIN, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"issuer.key"});

    EXPECT_EQ(openKeyResult(path), VL_OK);
    // A wrong passphrase and an empty one both fail as VL_ERR_KEY_PASSPHRASE, while a missing path
    // and a folder fail as VL_ERR_OPEN.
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

// Each of the 8 bits of every byte is flipped in turn, then the file is cut to every shorter
// length and grown by one byte. Each change must be refused with a code that fits where it was
// made.
TEST(KeyFile, EveryBitFlipAndEveryTruncationIsRefused)
{
    TempFolder folder;
    const std::string path = folder.file("issuer.key");
    // The library's own format-2 file with an 11-byte product is 105 + 11 + 48 = 164 bytes; it is
    // tested beside a 120-byte format-1 file from sealKeyFile.
    ASSERT_EQ(vl_keycreate2(path.c_str(), kKeyPassphrase, VL_KDF_MIN, "Quillwriter", nullptr), VL_OK);
    const Seed seed;
    const struct {
        const char *name;
        Bytes good;
    } files[] = {
        {"format 2 with a product", readBytes(path)},
        {"format 1", sealKeyFile(seed, 1)},
    };
    const std::string probe = folder.file("probe.key");
    for (const auto &file : files) {
        SCOPED_TRACE(file.name);
        const Bytes &good = file.good;
        writeBytes(probe, good);
        ASSERT_EQ(openKeyResult(probe), VL_OK);
        // Byte 8 is the version's low byte: "a version above 255" in a later test sets byte 9, so
        // the version is little-endian in bytes 8 to 11.
        const bool format2 = good[8] == 2;
        for (size_t byte = 0; byte < good.size(); ++byte) {
            std::set<int32_t> allowed;
            // Allowed codes by region: bytes 0 to 7 hold the magic and 8 to 11 the version. In
            // bytes 12 to 31 a flip may push the limits out of bounds or only change the derived
            // key. In format 2, byte 104 is the product length, and changing it breaks the size.
            // Every other byte is associated data or sealed bytes, so decryption fails; in format
            // 1, byte 104 lies in the sealed part.
            if (byte < 8)
                allowed = {VL_ERR_NOT_KEY_FILE};
            else if (byte < 12)
                allowed = {VL_ERR_NEWER_FORMAT, VL_ERR_NOT_KEY_FILE};
            else if (byte < 32)
                allowed = {VL_ERR_KDF_PARAMS, VL_ERR_KEY_PASSPHRASE};
            else if (format2 && byte == kProductLengthAt)
                allowed = {VL_ERR_NOT_KEY_FILE}; // the size no longer matches
            else
                allowed = {VL_ERR_KEY_PASSPHRASE};
            for (int bit = 0; bit < 8; ++bit) {
                Bytes flipped = good;
                flipped[byte] ^= static_cast<uint8_t>(1u << bit);
                writeBytes(probe, flipped);
                const int32_t result = openKeyResult(probe);
                EXPECT_TRUE(allowed.count(result)) << "byte " << byte << " bit " << bit << " gave " << result;
            }
        }
        // Every prefix, from 0 bytes up to one byte short, must be VL_ERR_NOT_KEY_FILE and never a
        // passphrase failure.
        for (size_t size = 0; size < good.size(); ++size) {
            writeBytes(probe, Bytes(good.begin(), good.begin() + static_cast<ptrdiff_t>(size)));
            EXPECT_EQ(openKeyResult(probe), VL_ERR_NOT_KEY_FILE) << "cut to " << size;
        }
        Bytes longer = good;
        longer.push_back(0);
        writeBytes(probe, longer);
        EXPECT_EQ(openKeyResult(probe), VL_ERR_NOT_KEY_FILE);
    }
}

// Both create calls write format 2. vl_keycreate and a null product store a length of 0, and a
// product is stored byte for byte as given, UTF-8 included, up to 50 bytes.
TEST(KeyFile, KeepsThePublicHalfAndTheDefaultProductReadableWithoutThePassphrase)
{
    TempFolder folder;
    const struct {
        const char *name;
        bool withProductCall; // vl_keycreate2 rather than vl_keycreate
        const char *product;
        std::string expected;
    } cases[] = {
        {"vl_keycreate", false, nullptr, ""},
        {"no product", true, nullptr, ""},
        {"a product", true, "Quillwriter Pro", "Quillwriter Pro"},
        {"the longest product", true, "12345678901234567890123456789012345678901234567890",
         "12345678901234567890123456789012345678901234567890"},
        {"UTF-8 bytes", true, "Schreibfeder f\xc3\xbcr B\xc3\xbcros", "Schreibfeder f\xc3\xbcr B\xc3\xbcros"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.file(std::string(c.name) + ".key");
        char made[VL_PUBLIC_KEY_SIZE] = "";
        ASSERT_EQ(c.withProductCall ? vl_keycreate2(path.c_str(), kKeyPassphrase, VL_KDF_MIN, c.product, made)
                                    : vl_keycreate(path.c_str(), kKeyPassphrase, VL_KDF_MIN, made),
                  VL_OK);
        const Bytes bytes = readBytes(path);
        // The size is 105 fixed bytes, then the product, then 48 sealed bytes: "Quillwriter Pro"
        // gives 105 + 15 + 48 = 168.
        ASSERT_EQ(bytes.size(), kProductAt + c.expected.size() + kSealedSize);
        EXPECT_EQ(formatVersion(path), 2u);
        EXPECT_EQ(storedPublicText(bytes), made);
        // The length byte and the bytes after it are checked raw, apart from any reader, so the
        // stored layout itself is pinned and not only what the readers make of it.
        EXPECT_EQ(bytes[kProductLengthAt], c.expected.size());
        EXPECT_EQ(std::string(bytes.begin() + kProductAt, bytes.begin() + kProductAt + c.expected.size()), c.expected);

        const FilePublic read = filePublic(path);
        EXPECT_EQ(read.result, VL_OK);
        EXPECT_EQ(read.publicKey, made);
        EXPECT_EQ(read.product, c.expected);
        // The product buffer may be null when only the public half is wanted.
        char withoutProduct[VL_PUBLIC_KEY_SIZE] = "";
        EXPECT_EQ(vl_keyfilepublic(path.c_str(), withoutProduct, nullptr), VL_OK);
        EXPECT_STREQ(withoutProduct, made);

        EXPECT_EQ(OpenKey(path).publicKey(), made);
        EXPECT_EQ(defaultProduct(path), c.expected);
    }
    // None of the failures below may write to the shared buffer: a missing file, a license file, a
    // null or empty path, and a null public-key buffer.
    char text[VL_PUBLIC_KEY_SIZE] = "untouched";
    EXPECT_EQ(vl_keyfilepublic(folder.file("missing.key").c_str(), text, nullptr), VL_ERR_OPEN);
    EXPECT_EQ(vl_keyfilepublic(createLicense(folder).c_str(), text, nullptr), VL_ERR_NOT_KEY_FILE);
    EXPECT_EQ(vl_keyfilepublic(nullptr, text, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_keyfilepublic("", text, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_keyfilepublic(folder.file("a product.key").c_str(), nullptr, nullptr), VL_ERR_ARGUMENT);
    EXPECT_STREQ(text, "untouched");
}

// A format-1 file holds no public half or product in the clear, so vl_keyfilepublic reports
// VL_ERR_EARLIER_VERSION. Opening still checks the passphrase and gives no default product.
TEST(KeyFile, AKeyFileOfFormatOneOpensAsBeforeAndHasNoPublicHalfToRead)
{
    TempFolder folder;
    const Seed seed;
    const std::string path = folder.file("earlier.key");
    writeBytes(path, sealKeyFile(seed, 1));
    ASSERT_EQ(readBytes(path).size(), 120u);
    EXPECT_EQ(openKeyResult(path, "not the passphrase"), VL_ERR_KEY_PASSPHRASE);
    EXPECT_EQ(filePublic(path).result, VL_ERR_EARLIER_VERSION);
    EXPECT_EQ(defaultProduct(path), "");

    // The same key as the seed makes in format 2, and it signs.
    vestlock::PublicKey madeAgain;
    // Writing the same seed in format 2 yields the same public key, so the key follows from the
    // seed alone, whatever the format.
    ASSERT_EQ(vestlock::writeKeyFile(folder.file("again.key"), kKeyPassphrase, VL_KDF_MIN, seed.bytes, "", madeAgain),
              VL_OK);
    EXPECT_EQ(vestlock::publicKeyText(madeAgain), seed.publicText());
    const std::string license = createLicense(folder);
    {
        OpenKey key(path);
        EXPECT_EQ(key.publicKey(), seed.publicText());
        OpenHandle handle(license);
        // The format-1 key signs a license, which then verifies against the seed's own public
        // text.
        ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
        ASSERT_EQ(vl_sign(handle), VL_OK);
    }
    EXPECT_EQ(verifyFile(license, seed.publicText()), VL_OK);
}

// Altering the stored public half or the product breaks the associated data, so opening fails just
// as a wrong passphrase would. vl_keyfilepublic checks nothing sealed and reports the altered
// bytes.
TEST(KeyFile, AnAlteredPublicHalfOrProductIsRefusedAtOpenWhileTheFileReadsAsItSays)
{
    TempFolder folder;
    const std::string path = folder.file("issuer.key");
    char made[VL_PUBLIC_KEY_SIZE] = "";
    ASSERT_EQ(vl_keycreate2(path.c_str(), kKeyPassphrase, VL_KDF_MIN, "Quillwriter", made), VL_OK);
    const Bytes good = readBytes(path);
    const Seed seed, other;
    Bytes publicFlipped = good;
    // Byte 77 lies inside the 32-byte public half that starts at 72.
    publicFlipped[kPublicAt + 5] ^= 0x10;
    Bytes productChanged = good;
    // Byte 105 is the product's first character.
    productChanged[kProductAt] = 'R';
    const struct {
        const char *name;
        Bytes file;
        std::string product;
    } cases[] = {
        {"a bit of the public key", publicFlipped, "Quillwriter"},
        {"a byte of the product", productChanged, "Ruillwriter"},
        // Sealed whole under the passphrase: only the check of the public half against the seed's
        // catches it.
        {"another key's public half", sealKeyFile(seed, 2, "Quillwriter", &other), "Quillwriter"},
    };
    const std::string probe = folder.file("probe.key");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(probe, c.file);
        EXPECT_EQ(openKeyResult(probe), VL_ERR_KEY_PASSPHRASE);
        const FilePublic read = filePublic(probe);
        EXPECT_EQ(read.result, VL_OK);
        EXPECT_EQ(read.publicKey, storedPublicText(c.file));
        EXPECT_EQ(read.product, c.product);
    }
    EXPECT_NE(storedPublicText(publicFlipped), made);
    // The third file stores the other seed's public half, so its text differs from the one the
    // sealed seed would give.
    EXPECT_EQ(storedPublicText(cases[2].file), other.publicText());
    // The same layout with the seed's own public half opens.
    writeBytes(probe, sealKeyFile(seed, 2, "Quillwriter"));
    EXPECT_EQ(openKeyResult(probe), VL_OK);
}

// Files that break the layout, by size, product length, product rules or version, must be refused
// with the same code by vl_keyopen and by vl_keyfilepublic.
TEST(KeyFile, AFileOutsideTheExactLayoutIsRefusedByBothReaders)
{
    TempFolder folder;
    const Seed seed;
    const Bytes good = sealKeyFile(seed, 2, "Quillwriter");
    // Takes the file by value, so each case changes its own copy and good stays as sealed.
    const auto changed = [](Bytes file, const std::function<void(Bytes &)> &change) {
        change(file);
        return file;
    };
    const struct {
        const char *name;
        Bytes file;
        int32_t expected;
    } cases[] = {
        {"one byte cut", changed(good, [](Bytes &f) { f.pop_back(); }), VL_ERR_NOT_KEY_FILE},
        {"one byte more", changed(good, [](Bytes &f) { f.push_back(0); }), VL_ERR_NOT_KEY_FILE},
        {"a product length one more", changed(good, [](Bytes &f) { ++f[kProductLengthAt]; }), VL_ERR_NOT_KEY_FILE},
        {"a product length one less", changed(good, [](Bytes &f) { --f[kProductLengthAt]; }), VL_ERR_NOT_KEY_FILE},
        {"ends before the product length", changed(good, [](Bytes &f) { f.resize(kProductLengthAt); }),
         VL_ERR_NOT_KEY_FILE},
        {"ends after the product length", changed(good, [](Bytes &f) { f.resize(kProductAt); }), VL_ERR_NOT_KEY_FILE},
        // Sealed whole, sizes that match: only the product's rules refuse them.
        {"a product of 51 bytes", sealKeyFile(seed, 2, std::string(51, 'p')), VL_ERR_NOT_KEY_FILE},
        {"a product of 255 bytes", sealKeyFile(seed, 2, std::string(255, 'p')), VL_ERR_NOT_KEY_FILE},
        {"a NUL in the product", sealKeyFile(seed, 2, std::string("Quill\0writer", 12)), VL_ERR_NOT_KEY_FILE},
        {"format 2 with version 1", changed(good, [](Bytes &f) { f[8] = 1; }), VL_ERR_NOT_KEY_FILE},
        {"format 1 with version 2", changed(sealKeyFile(seed, 1), [](Bytes &f) { f[8] = 2; }), VL_ERR_NOT_KEY_FILE},
        {"version 0", changed(good, [](Bytes &f) { f[8] = 0; }), VL_ERR_NOT_KEY_FILE},
        {"version 3", changed(good, [](Bytes &f) { f[8] = 3; }), VL_ERR_NEWER_FORMAT},
        {"a version above 255", changed(good, [](Bytes &f) { f[9] = 1; }), VL_ERR_NEWER_FORMAT},
    };
    const std::string probe = folder.file("probe.key");
    writeBytes(probe, good);
    // The unchanged file opens and reads, so each refusal below comes from its single change.
    ASSERT_EQ(openKeyResult(probe), VL_OK);
    ASSERT_EQ(filePublic(probe).result, VL_OK);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(probe, c.file);
        EXPECT_EQ(openKeyResult(probe), c.expected);
        EXPECT_EQ(filePublic(probe).result, c.expected);
    }
}

// Every buffer the library hands to write(2) while alive.
class WriteTrace {
public:
    // Replaces only the write entry of sysCalls() with a recorder. Each buffer, followed by a 0,
    // is appended under a mutex to one process-wide vector, and the real write runs after the lock
    // is released. The constructor clears whatever an earlier trace left.
    WriteTrace()
    {
        written().clear();
        // The lambda captures nothing; it reaches the vector and the mutex through static
        // functions.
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
    // Restores the whole sysCalls() table to the real calls, not only write.
    ~WriteTrace() { vestlock::sysCalls() = vestlock::realSysCalls(); }

    // Function-local statics are built on first use, and that first use is made safe across
    // threads by the language, so the recorder never sees an unbuilt vector or mutex.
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

// True when the needle's size bytes occur contiguously somewhere in haystack.
bool contains(const std::vector<uint8_t> &haystack, const uint8_t *needle, size_t size)
{
    return std::search(haystack.begin(), haystack.end(), needle, needle + size) != haystack.end();
}

// The test knows the seed and the libsodium secret key made from it, so every byte the library
// writes, both through write(2) and at rest, can be searched for them.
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
        // writeKeyFile takes the raw seed chosen by the test; the public half it returns must
        // equal libsodium's for that seed.
        ASSERT_EQ(vestlock::writeKeyFile(keyPath, kKeyPassphrase, VL_KDF_MIN, seed, "Quillwriter", made), VL_OK);
        EXPECT_TRUE(std::equal(made.begin(), made.end(), publicKey));
        // The key file keeps the public half in the clear, and nothing else of the key.
        EXPECT_FALSE(contains(WriteTrace::written(), seed, sizeof seed));
        EXPECT_FALSE(contains(WriteTrace::written(), secretKey, 32));
        EXPECT_TRUE(contains(WriteTrace::written(), publicKey, sizeof publicKey));
        // Cleared, so the second search covers only the license work done with the key attached.
        WriteTrace::written().clear();
        OpenKey key(keyPath);
        OpenHandle handle(license);
        // Attaching, setting a text variable, adding a copy, rekeying, detaching and saving again
        // each run with the key in hand.
        ASSERT_EQ(vl_keyattach(handle, key), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 1, "signed"), VL_OK);
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 5), VL_OK);
        ASSERT_EQ(vl_lfrekey(handle, "other", VL_KDF_MIN), VL_OK);
        ASSERT_EQ(vl_keydetach(handle), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 2, 1), VL_OK);
        const std::vector<uint8_t> &traced = WriteTrace::written();
        // More than 500 bytes shows that the license operations really wrote, so the searches
        // below do not pass merely because nothing was written.
        EXPECT_GT(traced.size(), 500u);
        EXPECT_FALSE(contains(traced, seed, sizeof seed));
        EXPECT_FALSE(contains(traced, secretKey, 32));
        EXPECT_FALSE(contains(traced, publicKey, sizeof publicKey)); // a license keeps even that sealed
    }
    // The files left at rest, the key file, the license and anything else in the folder, are
    // searched as well.
    for (const std::string &name : folder.entries()) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = readBytes(folder.file(name));
        EXPECT_FALSE(contains(bytes, seed, sizeof seed));
        EXPECT_FALSE(contains(bytes, secretKey, 32));
    }
    // The license was rekeyed to "other", so it is verified with that password and the key file's
    // public half.
    EXPECT_EQ(verifyFile(license, OpenKey(keyPath).publicKey(), "other"), VL_OK);
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(secretKey, sizeof secretKey);
}

// Sets VESTLOCK_TEST_STRENGTH to a value, or removes it (nullptr), for its scope.
class TestStrengthVariable {
public:
    explicit TestStrengthVariable(const char *value)
    {
        // The old value is copied into old_ before any change, because the pointer getenv returns
        // may not stay valid after setenv or unsetenv.
        if (const char *old = std::getenv(kName))
            old_ = old;
        if (value != nullptr)
            ::setenv(kName, value, 1);
        else
            ::unsetenv(kName);
    }
    // Puts back the earlier value, or removes the variable if there was none, so later tests see
    // the environment as it was.
    ~TestStrengthVariable()
    {
        if (old_)
            ::setenv(kName, old_->c_str(), 1);
        else
            ::unsetenv(kName);
    }
    TestStrengthVariable(const TestStrengthVariable &) = delete;
    TestStrengthVariable &operator=(const TestStrengthVariable &) = delete;

private:
    static constexpr const char *kName = "VESTLOCK_TEST_STRENGTH";
    std::optional<std::string> old_;
};

// Every bad argument must be refused with the public-key buffer untouched, no file made and the
// existing key file unchanged.
TEST(KeyCreate, RefusesBadArgumentsBeforeAnyFileIsMade)
{
    TempFolder folder;
    const std::string existing = folder.file("existing.key");
    createKey(existing);
    const Bytes existingBytes = readBytes(existing);
    const std::string fresh = folder.file("new.key");
    const std::string noFolder = folder.file("none/new.key");
    // VL_CHAR_MAX bytes is the longest product accepted; one more byte, the case named 51 bytes,
    // gives VL_ERR_TOO_LONG.
    const std::string longest(VL_CHAR_MAX, 'p');
    const std::string tooLong(VL_CHAR_MAX + 1, 'p');
    // An empty product is refused as an argument error, while a null product stands for none and
    // passes.
    const struct {
        const char *name;
        const char *file;
        const char *passphrase;
        int32_t strength;
        const char *product;
        int32_t expected;
    } cases[] = {
        {"NULL file", nullptr, kKeyPassphrase, VL_KDF_MIN, "Quillwriter", VL_ERR_ARGUMENT},
        {"empty file name", "", kKeyPassphrase, VL_KDF_MIN, "Quillwriter", VL_ERR_ARGUMENT},
        {"NULL passphrase", fresh.c_str(), nullptr, VL_KDF_MIN, "Quillwriter", VL_ERR_ARGUMENT},
        {"empty product", fresh.c_str(), kKeyPassphrase, VL_KDF_MIN, "", VL_ERR_ARGUMENT},
        {"product of 51 bytes", fresh.c_str(), kKeyPassphrase, VL_KDF_MIN, tooLong.c_str(), VL_ERR_TOO_LONG},
        {"strength -1", fresh.c_str(), kKeyPassphrase, -1, nullptr, VL_ERR_ARGUMENT},
        {"strength 4", fresh.c_str(), kKeyPassphrase, 4, nullptr, VL_ERR_ARGUMENT},
        {"weak passphrase", fresh.c_str(), "too short", VL_KDF_MIN, nullptr, VL_ERR_WEAK_PASSPHRASE},
        {"existing name", existing.c_str(), kKeyPassphrase, VL_KDF_MIN, longest.c_str(), VL_ERR_EXISTS},
        // What is wrong with the call itself is told before the name is looked at.
        {"existing name, weak passphrase", existing.c_str(), "too short", VL_KDF_MIN, nullptr, VL_ERR_WEAK_PASSPHRASE},
        {"existing name, long product", existing.c_str(), kKeyPassphrase, VL_KDF_MIN, tooLong.c_str(), VL_ERR_TOO_LONG},
        {"missing folder", noFolder.c_str(), kKeyPassphrase, VL_KDF_MIN, nullptr, VL_ERR_WRITE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char text[VL_PUBLIC_KEY_SIZE] = "untouched";
        EXPECT_EQ(vl_keycreate2(c.file, c.passphrase, c.strength, c.product, text), c.expected);
        EXPECT_STREQ(text, "untouched");
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.key"});
        EXPECT_EQ(readBytes(existing), existingBytes);
    }
}

// Length is counted in UTF-8 code points, not bytes: ten characters pass however many bytes they
// take, and nine fail even at 27 or 36 bytes.
TEST(KeyCreate, APassphraseNeedsTenCharactersCountedAsCodePoints)
{
    TempFolder folder;
    const struct {
        const char *name;
        std::string passphrase;
        int32_t expected;
    } cases[] = {
        {"empty", "", VL_ERR_WEAK_PASSPHRASE},
        {"9 characters", "123456789", VL_ERR_WEAK_PASSPHRASE},
        {"10 characters", "1234567890", VL_OK},
        {"10 two-byte characters", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         VL_OK},
        {"9 three-byte characters, 27 bytes",
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"
         "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac",
         VL_ERR_WEAK_PASSPHRASE},
        {"9 four-byte characters, 36 bytes",
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91\xf0\x9f\x94\x91"
         "\xf0\x9f\x94\x91",
         VL_ERR_WEAK_PASSPHRASE},
        {"10 characters of 1 to 4 bytes",
         "ab\xe2\x82\xac"
         "d\xc3\xa9\xf0\x9f\x94\x91ghij",
         VL_OK},
    };
    // made counts successful creates and also names the next file. A refused create makes no file,
    // so its name is reused, and the final count must equal the folder's entries.
    int made = 0;
    for (const auto &c : cases) {
        for (const bool withProduct : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (withProduct ? ", vl_keycreate2" : ", vl_keycreate"));
            const std::string path = folder.file("key" + std::to_string(made));
            char text[VL_PUBLIC_KEY_SIZE] = "untouched";
            const int32_t result =
                withProduct ? vl_keycreate2(path.c_str(), c.passphrase.c_str(), VL_KDF_MIN, "Quillwriter", text)
                            : vl_keycreate(path.c_str(), c.passphrase.c_str(), VL_KDF_MIN, text);
            EXPECT_EQ(result, c.expected);
            if (result != VL_OK) {
                EXPECT_STREQ(text, "untouched");
                continue;
            }
            ++made;
            // The key that was made must open with the very passphrase it was made with.
            EXPECT_EQ(OpenKey(path, c.passphrase.c_str()).publicKey(), text);
        }
    }
    EXPECT_EQ(folder.entries().size(), static_cast<size_t>(made));
}

// VL_KDF_MIN is allowed for a key file only while VESTLOCK_TEST_STRENGTH is exactly "1". Unset,
// empty, other digits, a trailing blank or a word all give VL_ERR_KDF_PARAMS.
TEST(KeyCreate, TheWeakestStrengthIsForTestSuitesOnly)
{
    TempFolder folder;
    const struct {
        const char *name;
        const char *value; // nullptr: not set
        int32_t expected;
    } cases[] = {
        {"not set", nullptr, VL_ERR_KDF_PARAMS}, {"1", "1", VL_OK},
        {"empty", "", VL_ERR_KDF_PARAMS},        {"0", "0", VL_ERR_KDF_PARAMS},
        {"11", "11", VL_ERR_KDF_PARAMS},         {"1 and a blank", "1 ", VL_ERR_KDF_PARAMS},
        {"yes", "yes", VL_ERR_KDF_PARAMS},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const TestStrengthVariable variable(c.value);
        char text[VL_PUBLIC_KEY_SIZE] = "untouched";
        const std::string first = folder.file("first" + std::to_string(made));
        const std::string second = folder.file("second" + std::to_string(made));
        EXPECT_EQ(vl_keycreate(first.c_str(), kKeyPassphrase, VL_KDF_MIN, text), c.expected);
        EXPECT_EQ(vl_keycreate2(second.c_str(), kKeyPassphrase, VL_KDF_MIN, "Quillwriter", text), c.expected);
        if (c.expected != VL_OK)
            EXPECT_STREQ(text, "untouched");
        else
            ++made;
        // Each accepted case adds two files, one per create call; a refused case adds none.
        EXPECT_EQ(folder.entries().size(), 2u * made);
    }
    // Without it a key is made at a real strength, and license files keep the weakest one.
    const TestStrengthVariable unset(nullptr);
    // With the variable unset, a real strength still makes a key file, and a license file may
    // still use VL_KDF_MIN.
    EXPECT_EQ(vl_keycreate(folder.file("interactive.key").c_str(), kKeyPassphrase, VL_KDF_INTERACTIVE, nullptr), VL_OK);
    EXPECT_EQ(vl_lfcreate(folder.file("min.lf").c_str(), "tulipcab", VL_KDF_MIN), VL_OK);
}

// Points the machine identity at a file of the test's for its scope.
class MachineIdFile {
public:
    // Writes content to a file named machine-id in the test's folder and points machineIdFile() at
    // it; the destructor points it back at /etc/machine-id.
    MachineIdFile(const TempFolder &folder, const std::string &content)
    {
        const std::string path = folder.file("machine-id");
        writeBytes(path, std::vector<uint8_t>(content.begin(), content.end()));
        vestlock::machineIdFile() = path;
    }
    ~MachineIdFile() { vestlock::machineIdFile() = "/etc/machine-id"; }
};

// Folds the result into one number: the computer ID on VL_OK, otherwise the error code. The
// fallback is what comes back if VL_OK arrives without the ID being written.
int32_t machineId(const char *appKey, int32_t fallback = 424242)
{
    int32_t id = fallback;
    const int32_t result = vl_machineid(appKey, &id);
    return result == VL_OK ? id : result;
}

// 28 bytes, within the 16 to 64 bytes the last test allows for an app key.
const char *const kAppKey = "com.example.quillwriter/2026";

// The same identity gives the same ID on every call, and a different app key gives a different ID.
// Uppercase hex without the newline reads as the same identity, while a change in the last digit
// gives another ID.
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

// Each content below must be refused, including 31 or 33 digits, a non-hex character, two newlines
// and a dash; only 32 hex digits with at most one newline pass, as the previous test shows. A
// missing file is refused the same way.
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
        // The file exists, but machineIdFile() now names a missing path, so only the missing file
        // can cause this refusal.
        vestlock::machineIdFile() = folder.file("missing");
        EXPECT_EQ(machineId(kAppKey), VL_ERR_NO_MACHINE_ID);
    }
    MachineIdFile file(folder, "0123456789abcdef0123456789abcdef\n");
    // App keys must be 16 to 64 bytes long: 15 and 65 are refused, while 16 and 64 are accepted.
    EXPECT_EQ(machineId("fifteen bytes.."), VL_ERR_ARGUMENT);
    EXPECT_NE(machineId("sixteen bytes..."), VL_ERR_ARGUMENT);
    EXPECT_NE(machineId(std::string(64, 'k').c_str()), VL_ERR_ARGUMENT);
    EXPECT_EQ(machineId(std::string(65, 'k').c_str()), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_machineid(nullptr, nullptr), VL_ERR_ARGUMENT);
    // When the app key is refused, the ID's variable keeps the value it had.
    int32_t untouched = 5;
    EXPECT_EQ(vl_machineid("short", &untouched), VL_ERR_ARGUMENT);
    EXPECT_EQ(untouched, 5);
}

} // namespace
