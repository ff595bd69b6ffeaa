#include "license_key.h"

#include "guarded_key.h"
#include "license_signature.h"
#include "payload_codec.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace vestlock {

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
static_assert(VL_DERIVED_KEY_SIZE == kKeySize, "a derived key copied out is the whole key");
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(crypto_generichash_BYTES == 32, "LicenseKey keeps a given key's tag in 32 bytes");
static_assert(FileHeader::kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(FileHeader::kSaltSize == crypto_pwhash_argon2id_SALTBYTES);

// The guarded copies made for keys given as bytes, each found again by a keyed hash of its bytes
// while a key holds it. The hash's key is the process's own and random, so the tags, which lie in
// plain memory, tell nothing of the keys.
using GivenTag = std::array<uint8_t, crypto_generichash_BYTES>;

struct GivenKey {
    GivenTag tag;
    std::weak_ptr<GuardedKey> key;
};
std::mutex givenMutex;
std::vector<GivenKey> givenKeys;

GivenTag tagOf(const uint8_t *bytes)
{
    static const auto hashKey = [] {
        std::array<uint8_t, crypto_generichash_KEYBYTES> key;
        randombytes_buf(key.data(), key.size());
        return key;
    }();
    GivenTag tag;
    crypto_generichash(tag.data(), tag.size(), bytes, kKeySize, hashKey.data(), hashKey.size());
    return tag;
}

std::shared_ptr<GuardedKey> heldCopyOf(const GivenTag &tag)
{
    const std::lock_guard lock(givenMutex);
    for (const GivenKey &given : givenKeys)
        if (sodium_memcmp(given.tag.data(), tag.data(), tag.size()) == 0)
            if (auto held = given.key.lock())
                return held;
    return nullptr;
}

// A copy that cannot be listed is merely not shared.
void listCopy(const GivenTag &tag, const std::shared_ptr<GuardedKey> &key)
{
    const std::lock_guard lock(givenMutex);
    std::erase_if(givenKeys, [](const GivenKey &given) { return given.key.expired(); });
    try {
        givenKeys.push_back({tag, key});
    } catch (const std::bad_alloc &) {
    }
}

} // namespace

LicenseKey::LicenseKey(std::shared_ptr<GuardedKey> key) : key_(std::move(key)) {}

LicenseKey::~LicenseKey() = default;

int32_t LicenseKey::derive(const char *password, const FileHeader &header, std::unique_ptr<LicenseKey> &key)
{
    if (!kdfLimitsAccepted(header))
        return VL_ERR_KDF_PARAMS;
    std::shared_ptr<GuardedKey> guarded = GuardedKey::allocate(kKeySize);
    if (!guarded)
        return VL_ERR_NO_MEMORY;
    std::unique_ptr<LicenseKey> derived(new (std::nothrow) LicenseKey(guarded));
    if (!derived)
        return VL_ERR_NO_MEMORY;
    // crypto_pwhash fails only when Argon2 cannot get its working memory.
    if (crypto_pwhash(guarded->bytes(), kKeySize, password, std::strlen(password), header.salt.data(), header.opslimit,
                      static_cast<size_t>(header.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return VL_ERR_NO_MEMORY;
    guarded->endRead();
    key = std::move(derived);
    return VL_OK;
}

int32_t LicenseKey::fromBytes(const uint8_t *bytes, const FileHeader &header, std::unique_ptr<LicenseKey> &key)
{
    if (!kdfLimitsAccepted(header))
        return VL_ERR_KDF_PARAMS;
    const GivenTag tag = tagOf(bytes);
    std::shared_ptr<GuardedKey> guarded = heldCopyOf(tag);
    const bool made = !guarded;
    if (made) {
        guarded = GuardedKey::allocate(kKeySize);
        if (!guarded)
            return VL_ERR_NO_MEMORY;
        std::memcpy(guarded->bytes(), bytes, kKeySize);
    }
    std::unique_ptr<LicenseKey> given(new (std::nothrow) LicenseKey(guarded));
    if (!given)
        return VL_ERR_NO_MEMORY;
    given->given_ = bytes;
    if (made)
        given->unlisted_ = tag;
    key = std::move(given);
    return VL_OK;
}

void LicenseKey::settle()
{
    // Listed only now: a copy another key shares is one whose file was read with it.
    if (unlisted_) {
        key_->endRead();
        listCopy(*unlisted_, key_);
        unlisted_.reset();
    }
    given_ = nullptr;
}

void LicenseKey::copyBytes(uint8_t *out) const
{
    KeyAccess access(*key_);
    std::memcpy(out, access.bytes(), kKeySize);
}

int32_t LicenseKey::create(const char *password, int32_t strength, FileHeader &header, std::unique_ptr<LicenseKey> &key)
{
    FileHeader created;
    int32_t result = newHeader(strength, created);
    if (result != VL_OK)
        return result;
    std::unique_ptr<LicenseKey> derived;
    result = derive(password, created, derived);
    if (result != VL_OK)
        return result;
    header = created;
    key = std::move(derived);
    return VL_OK;
}

std::unique_ptr<LicenseKey> LicenseKey::copy() const
{
    return std::unique_ptr<LicenseKey>(new (std::nothrow) LicenseKey(key_));
}

void LicenseKey::seal(FileHeader &header, const LicenseContents &contents, std::vector<uint8_t> &payload,
                      std::vector<uint8_t> &file) const
{
    // Wiped however the seal ends, keeping its size, so that the next seal of a file that size
    // writes over it without growing or clearing it first.
    struct Wipe {
        std::vector<uint8_t> &bytes;
        ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
    } const wipe{payload};
    encodeFilePayload(signing, contents, header.version, payload);
    const size_t size = FileHeader::kSize + payload.size() + kTagSize;
    resizeKeptBuffer(file, size);

    randombytes_buf(header.nonce.data(), header.nonce.size());
    const auto headerBytes = header.bytes();
    std::copy(headerBytes.begin(), headerBytes.end(), file.begin());
    const KeyAccess access(*key_);
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + FileHeader::kSize, nullptr, payload.data(), payload.size(),
                                               headerBytes.data(), headerBytes.size(), nullptr, header.nonce.data(),
                                               access.bytes());
}

std::vector<uint8_t> LicenseKey::seal(FileHeader &header, const LicenseContents &contents) const
{
    std::vector<uint8_t> payload;
    std::vector<uint8_t> file;
    seal(header, contents, payload, file);
    return file;
}

int32_t LicenseKey::open(const uint8_t *file, size_t size, const FileHeader &header, LicenseContents &contents) const
{
    if (size < FileHeader::kSize + kTagSize)
        return VL_ERR_DAMAGED;
    const size_t cipherSize = size - FileHeader::kSize;
    std::vector<uint8_t> payload(cipherSize - kTagSize);
    int failed;
    {
        // The bytes a key was given as, until it settles: reading the guarded copy would change
        // its protection twice.
        std::optional<KeyAccess> access;
        if (given_ == nullptr)
            access.emplace(*key_);
        // The header is authenticated from the file's own bytes, exactly as they are on disk.
        failed = crypto_aead_xchacha20poly1305_ietf_decrypt(payload.data(), nullptr, nullptr, file + FileHeader::kSize,
                                                            cipherSize, file, FileHeader::kSize, header.nonce.data(),
                                                            access ? access->bytes() : given_);
    }
    if (failed != 0)
        return VL_ERR_PASSWORD;
    const int32_t result = decodeFilePayload(header.version, payload.data(), payload.size(), contents);
    sodium_memzero(payload.data(), payload.size());
    return result;
}

} // namespace vestlock
