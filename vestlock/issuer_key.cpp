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
constexpr uint32_t kKeyFileVersion = 1;
constexpr size_t kVersionAt = sizeof kMagic;
constexpr size_t kHeaderSize = FileHeader::kSize; // the same fields as a license file's header
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr size_t kKeyFileSize = kHeaderSize + kSeedSize + kTagSize;
constexpr size_t kSealKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kChecksumSize = 4;
constexpr char kTextPrefix[] = "VLK1:";
static_assert(kSeedSize == crypto_sign_SEEDBYTES && kPublicKeySize == crypto_sign_PUBLICKEYBYTES &&
              kSignatureSize == crypto_sign_BYTES);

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

// The key file's header bytes: a license file header with the key file's magic and version.
std::array<uint8_t, kHeaderSize> headerBytes(const FileHeader &header)
{
    FileHeader keyHeader = header;
    keyHeader.version = kKeyFileVersion;
    std::array<uint8_t, kHeaderSize> bytes = keyHeader.bytes();
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    return bytes;
}

// Parses a key file's header the way parseHeader parses a license file's.
int32_t parseKeyHeader(const std::vector<uint8_t> &bytes, FileHeader &header)
{
    if (bytes.size() < kVersionAt + 4 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
        return VL_ERR_NOT_KEY_FILE;
    uint32_t version = 0;
    for (int i = 3; i >= 0; --i)
        version = version << 8 | bytes[kVersionAt + i];
    if (version > kKeyFileVersion)
        return VL_ERR_NEWER_FORMAT;
    if (version == 0 || bytes.size() != kKeyFileSize)
        return VL_ERR_NOT_KEY_FILE;
    // The rest of the layout is a license header's; parse it as one.
    std::vector<uint8_t> asLicense(bytes.begin(), bytes.begin() + kHeaderSize);
    const FileHeader plain;
    const auto magic = plain.bytes();
    std::memcpy(asLicense.data(), magic.data(), sizeof kMagic);
    asLicense[kVersionAt] = static_cast<uint8_t>(FileHeader::kFormatVersion);
    FileHeader parsed;
    const int32_t result = parseHeader(asLicense.data(), asLicense.size(), parsed);
    if (result != VL_OK)
        return result;
    header = parsed;
    return VL_OK;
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
        // Anything much longer than a key file is not one; its first bytes tell the rest.
        bytes.resize(static_cast<size_t>(std::min<off_t>(info.st_size, 2 * kKeyFileSize)));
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

} // namespace

int32_t IssuerKey::open(const char *path, const char *passphrase, std::shared_ptr<IssuerKey> &key)
{
    std::vector<uint8_t> bytes;
    int32_t result = readKeyFile(path, bytes);
    if (result != VL_OK)
        return result;
    FileHeader header;
    result = parseKeyHeader(bytes, header);
    if (result != VL_OK)
        return result;
    Guarded sealKey(kSealKeySize);
    result = deriveSealKey(passphrase, header, sealKey);
    if (result != VL_OK)
        return result;
    Guarded seed(kSeedSize);
    std::shared_ptr<GuardedKey> secret = GuardedKey::allocate(crypto_sign_SECRETKEYBYTES);
    if (seed.get() == nullptr || !secret)
        return VL_ERR_NO_MEMORY;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(seed.get(), nullptr, nullptr, bytes.data() + kHeaderSize,
                                                   kSeedSize + kTagSize, bytes.data(), kHeaderSize, header.nonce.data(),
                                                   sealKey.get()) != 0)
        return VL_ERR_KEY_PASSPHRASE;
    PublicKey publicKey;
    crypto_sign_seed_keypair(publicKey.data(), secret->bytes(), seed.get());
    secret->endRead();
    std::shared_ptr<IssuerKey> opened(new (std::nothrow) IssuerKey(std::move(secret), publicKey));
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
                     PublicKey &publicKey)
{
    // Refuse an existing name before spending time on the key; the link at the end still decides.
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0)
        return VL_ERR_EXISTS;
    FileHeader header;
    int32_t result = newHeader(strength, header);
    if (result != VL_OK)
        return result;
    randombytes_buf(header.nonce.data(), header.nonce.size());
    Guarded sealKey(kSealKeySize);
    Guarded secret(crypto_sign_SECRETKEYBYTES);
    if (secret.get() == nullptr)
        return VL_ERR_NO_MEMORY;
    result = deriveSealKey(passphrase, header, sealKey);
    if (result != VL_OK)
        return result;
    const auto head = headerBytes(header);
    std::vector<uint8_t> bytes(kKeyFileSize);
    std::memcpy(bytes.data(), head.data(), head.size());
    crypto_aead_xchacha20poly1305_ietf_encrypt(bytes.data() + kHeaderSize, nullptr, seed, kSeedSize, head.data(),
                                               head.size(), nullptr, header.nonce.data(), sealKey.get());
    PublicKey made;
    crypto_sign_seed_keypair(made.data(), secret.get(), seed);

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
