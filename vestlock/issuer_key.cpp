#include "issuer_key.h"

#include "durable_write.h"
#include "file_header.h"
#include "folder_lock.h"
#include "guarded_key.h"
#include "license_file.h"
#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace vestlock {

namespace {

constexpr char kMagic[8] = {'V', 'L', 'S', 'I', 'G', 'K', 'E', 'Y'};
constexpr uint32_t kKeyFileVersion = 2;
constexpr uint32_t kPublicHalfVersion = 2; // the first format that keeps the public half in the clear
constexpr size_t kVersionAt = sizeof kMagic;
constexpr size_t kHeaderSize = FileHeader::kSize; // the same fields as a license file's header
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kSealedSize = kSeedSize + kTagSize;
constexpr size_t kFormat1Size = kHeaderSize + kSealedSize;
constexpr size_t kProductLengthAt = kHeaderSize + kPublicKeySize;
constexpr size_t kProductAt = kProductLengthAt + 1;
constexpr size_t kLargestSize = kProductAt + VL_CHAR_MAX + kSealedSize;
constexpr size_t kSealKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kChecksumSize = 4;
constexpr char kTextPrefix[] = "VLK1:";
static_assert(kSeedSize == crypto_sign_SEEDBYTES && kPublicKeySize == crypto_sign_PUBLICKEYBYTES &&
              kSignatureSize == crypto_sign_BYTES);
static_assert(VL_CHAR_MAX <= 255, "the product's length is one byte");

// Guarded memory that is wiped and freed at the end of its scope.
class Guarded {
public:
    explicit Guarded(size_t size) : data_(static_cast<unsigned char *>(sodium_malloc(size))) {}
    ~Guarded() { sodium_free(data_); }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    unsigned char *get() const { return data_; }

private:
    unsigned char *data_;
};

// A key file's parts as its bytes give them; the KDF fields are not checked here.
struct KeyFileParts {
    FileHeader header;
    size_t sealedAt = kHeaderSize; // every byte before the sealed seed is its associated data
    bool hasPublicHalf = false;    // format 1 keeps the public half sealed with the seed
    PublicKey publicKey{};
    std::string product;
};

// Splits a whole key file into its parts: VL_OK, VL_ERR_NOT_KEY_FILE for anything but the exact
// layout of its version, or VL_ERR_NEWER_FORMAT.
int32_t splitKeyFile(const std::vector<uint8_t> &bytes, KeyFileParts &parts)
{
    if (bytes.size() < kVersionAt + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return VL_ERR_NOT_KEY_FILE;
    uint32_t version = 0;
    for (int i = 3; i >= 0; --i)
        version = version << 8 | bytes[kVersionAt + i];
    if (version > kKeyFileVersion)
        return VL_ERR_NEWER_FORMAT;
    if (version == 0)
        return VL_ERR_NOT_KEY_FILE;
    KeyFileParts split;
    if (version < kPublicHalfVersion) {
        if (bytes.size() != kFormat1Size)
            return VL_ERR_NOT_KEY_FILE;
    } else {
        if (bytes.size() < kProductAt)
            return VL_ERR_NOT_KEY_FILE;
        const size_t productSize = bytes[kProductLengthAt];
        if (productSize > VL_CHAR_MAX || bytes.size() != kProductAt + productSize + kSealedSize)
            return VL_ERR_NOT_KEY_FILE;
        const auto product = bytes.begin() + kProductAt;
        const auto productEnd = product + static_cast<ptrdiff_t>(productSize);
        if (std::find(product, productEnd, 0) != productEnd)
            return VL_ERR_NOT_KEY_FILE;
        split.hasPublicHalf = true;
        std::copy_n(bytes.begin() + kHeaderSize, kPublicKeySize, split.publicKey.begin());
        split.product.assign(product, productEnd);
        split.sealedAt = kProductAt + productSize;
    }
    split.header = headerFields(bytes.data());
    parts = std::move(split);
    return VL_OK;
}

// The key file's header bytes: a license file header with the key file's magic.
std::array<uint8_t, kHeaderSize> headerBytes(const FileHeader &header)
{
    std::array<uint8_t, kHeaderSize> bytes = header.bytes();
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    return bytes;
}

// VL_KDF_MIN makes a key that falls to a guess in seconds: only a test suite may ask for it.
bool testStrengthAllowed()
{
    const char *allowed = std::getenv("VESTLOCK_TEST_STRENGTH");
    return allowed != nullptr && std::strcmp(allowed, "1") == 0;
}

// UTF-8 code points: the bytes that do not continue a multi-byte character.
size_t codePoints(const char *text)
{
    size_t count = 0;
    for (const char *p = text; *p != '\0'; ++p)
        count += (static_cast<unsigned char>(*p) & 0xC0) != 0x80 ? 1 : 0;
    return count;
}

// Argon2id over passphrase with header's salt and limits, into guarded memory.
int32_t deriveSealKey(const char *passphrase, const FileHeader &header, Guarded &key)
{
    if (key.get() == nullptr)
        return VL_ERR_NO_MEMORY;
    if (crypto_pwhash(key.get(), kSealKeySize, passphrase, std::strlen(passphrase), header.salt.data(), header.opslimit,
                      static_cast<size_t>(header.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return VL_ERR_NO_MEMORY;
    return VL_OK;
}

int32_t readKeyFile(const char *path, std::vector<uint8_t> &bytes)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return VL_ERR_OPEN;
    struct stat info;
    int32_t result = VL_ERR_OPEN;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        // Anything longer than the largest key file is not one; one byte more tells so.
        bytes.resize(static_cast<size_t>(std::min<off_t>(info.st_size, kLargestSize + 1)));
        size_t done = 0;
        result = VL_OK;
        while (done < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                result = VL_ERR_OPEN;
                break;
            }
            done += static_cast<size_t>(got);
        }
    }
    ::close(fd);
    return result;
}

std::array<uint8_t, 4> hashOf(const char *purpose, const PublicKey &key)
{
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, 16);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(purpose), std::strlen(purpose));
    crypto_generichash_update(&state, key.data(), key.size());
    unsigned char digest[16];
    crypto_generichash_final(&state, digest, sizeof digest);
    return {digest[0], digest[1], digest[2], digest[3]};
}

// Reads a key file and finds its parts in the bytes read.
int32_t readKeyFileParts(const char *path, std::vector<uint8_t> &bytes, KeyFileParts &parts)
{
    const int32_t result = readKeyFile(path, bytes);
    return result == VL_OK ? splitKeyFile(bytes, parts) : result;
}

} // namespace

int32_t IssuerKey::open(const char *path, const char *passphrase, std::shared_ptr<IssuerKey> &key)
{
    std::vector<uint8_t> bytes;
    KeyFileParts parts;
    int32_t result = readKeyFileParts(path, bytes, parts);
    if (result != VL_OK)
        return result;
    if (!kdfLimitsAccepted(parts.header, kKeyFileKdf))
        return VL_ERR_KDF_PARAMS;
    Guarded sealKey(kSealKeySize);
    result = deriveSealKey(passphrase, parts.header, sealKey);
    if (result != VL_OK)
        return result;
    Guarded seed(kSeedSize);
    std::shared_ptr<GuardedKey> secret = GuardedKey::allocate(crypto_sign_SECRETKEYBYTES);
    if (seed.get() == nullptr || !secret)
        return VL_ERR_NO_MEMORY;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(seed.get(), nullptr, nullptr, bytes.data() + parts.sealedAt,
                                                   kSealedSize, bytes.data(), parts.sealedAt, parts.header.nonce.data(),
                                                   sealKey.get()) != 0)
        return VL_ERR_KEY_PASSPHRASE;
    PublicKey publicKey;
    crypto_sign_seed_keypair(publicKey.data(), secret->bytes(), seed.get());
    secret->endRead();
    // Sealed under the passphrase, yet beside a public half that is not the seed's: written by
    // someone who knew the passphrase, and what vl_keyfilepublic shows would not be this key.
    if (parts.hasPublicHalf && publicKey != parts.publicKey)
        return VL_ERR_KEY_PASSPHRASE;
    std::shared_ptr<IssuerKey> opened(new (std::nothrow)
                                          IssuerKey(std::move(secret), publicKey, std::move(parts.product)));
    if (!opened)
        return VL_ERR_NO_MEMORY;
    key = std::move(opened);
    return VL_OK;
}

std::array<uint8_t, kSignatureSize> IssuerKey::sign(const uint8_t *message, size_t size) const
{
    std::array<uint8_t, kSignatureSize> signature;
    const KeyAccess access(*secret_);
    crypto_sign_detached(signature.data(), nullptr, message, size, access.bytes());
    return signature;
}

int32_t writeKeyFile(const std::string &path, const char *passphrase, int32_t strength, const unsigned char *seed,
                     const std::string &product, PublicKey &publicKey)
{
    if (product.size() > VL_CHAR_MAX)
        return VL_ERR_TOO_LONG;
    if (product.find('\0') != std::string::npos)
        return VL_ERR_ARGUMENT;
    FileHeader header;
    int32_t result = newHeader(strength, header, kKeyFileKdf);
    if (result != VL_OK)
        return result;
    if (strength == VL_KDF_MIN && !testStrengthAllowed())
        return VL_ERR_KDF_PARAMS;
    if (codePoints(passphrase) < VL_KEY_PASSPHRASE_MIN)
        return VL_ERR_WEAK_PASSPHRASE;
    // Refuse an existing name before spending time on the key; the link at the end still decides.
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0)
        return VL_ERR_EXISTS;
    header.version = kKeyFileVersion;
    randombytes_buf(header.nonce.data(), header.nonce.size());
    Guarded sealKey(kSealKeySize);
    Guarded secret(crypto_sign_SECRETKEYBYTES);
    if (secret.get() == nullptr)
        return VL_ERR_NO_MEMORY;
    result = deriveSealKey(passphrase, header, sealKey);
    if (result != VL_OK)
        return result;
    PublicKey made;
    crypto_sign_seed_keypair(made.data(), secret.get(), seed);

    const size_t sealedAt = kProductAt + product.size();
    std::vector<uint8_t> bytes(sealedAt + kSealedSize);
    const auto head = headerBytes(header);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::copy(made.begin(), made.end(), bytes.begin() + kHeaderSize);
    bytes[kProductLengthAt] = static_cast<uint8_t>(product.size());
    std::copy(product.begin(), product.end(), bytes.begin() + kProductAt);
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes.data() + sealedAt, nullptr, seed, kSeedSize, bytes.data(),
                                               sealedAt, nullptr, header.nonce.data(), sealKey.get());

    std::string folder, name;
    splitPath(path, folder, name);
    FolderLock lock;
    result = lock.open(folder);
    if (result != VL_OK)
        return result;
    FileIdentity created;
    result = createFile(lock, name, bytes, created);
    if (result == VL_OK)
        publicKey = made;
    return result;
}

int32_t readKeyFilePublic(const char *path, PublicKey &publicKey, std::string &product)
{
    std::vector<uint8_t> bytes;
    KeyFileParts parts;
    int32_t result = readKeyFileParts(path, bytes, parts);
    if (result != VL_OK)
        return result;
    if (!parts.hasPublicHalf)
        return VL_ERR_EARLIER_VERSION;
    publicKey = parts.publicKey;
    product = std::move(parts.product);
    return VL_OK;
}

std::string publicKeyText(const PublicKey &key)
{
    unsigned char packed[kPublicKeySize + kChecksumSize];
    std::memcpy(packed, key.data(), key.size());
    const auto checksum = hashOf("vestlock public key checksum", key);
    std::memcpy(packed + kPublicKeySize, checksum.data(), kChecksumSize);
    char encoded[sodium_base64_ENCODED_LEN(sizeof packed, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(encoded, sizeof encoded, packed, sizeof packed, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    return kTextPrefix + keyIdText(key) + ":" + encoded;
}

bool parsePublicKeyText(const char *text, PublicKey &key)
{
    constexpr size_t kTextSize = VL_PUBLIC_KEY_SIZE - 1;
    if (std::strlen(text) != kTextSize)
        return false;
    const size_t encodedAt = sizeof kTextPrefix - 1 + (VL_KEY_ID_SIZE - 1) + 1; // prefix, key ID, ":"
    unsigned char packed[kPublicKeySize + kChecksumSize];
    size_t decoded = 0;
    if (sodium_base642bin(packed, sizeof packed, text + encodedAt, kTextSize - encodedAt, nullptr, &decoded, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
        decoded != sizeof packed)
        return false;
    PublicKey candidate;
    std::memcpy(candidate.data(), packed, kPublicKeySize);
    // The one text of that key, prefix, key ID and checksum included, and nothing else.
    if (publicKeyText(candidate) != text)
        return false;
    key = candidate;
    return true;
}

std::string keyIdText(const PublicKey &key)
{
    const auto id = hashOf("vestlock key id", key);
    char hex[9];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X%02X", id[0], id[1], id[2], id[3]);
    return std::string(hex, 4) + "-" + std::string(hex + 4, 4);
}

} // namespace vestlock
