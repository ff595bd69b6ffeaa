#include "license_key.h"

#include "license_signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vestlock {

namespace {

constexpr size_t kKeySize = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;
static_assert(FileHeader::kNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(FileHeader::kSaltSize == crypto_pwhash_argon2id_SALTBYTES);

// Read access to the guarded key for the length of one use.
class KeyAccess {
public:
    explicit KeyAccess(unsigned char *key) : key_(key) { sodium_mprotect_readonly(key_); }
    ~KeyAccess() { sodium_mprotect_noaccess(key_); }
    KeyAccess(const KeyAccess &) = delete;
    KeyAccess &operator=(const KeyAccess &) = delete;

private:
    unsigned char *key_;
};

} // namespace

LicenseKey::~LicenseKey()
{
    sodium_free(key_);
}

int32_t LicenseKey::derive(const char *password, const FileHeader &header, std::unique_ptr<LicenseKey> &key)
{
    if (!kdfLimitsAccepted(header))
        return VL_ERR_KDF_PARAMS;
    auto *guarded = static_cast<unsigned char *>(sodium_malloc(kKeySize));
    if (guarded == nullptr)
        return VL_ERR_NO_MEMORY;
    std::unique_ptr<LicenseKey> derived(new (std::nothrow) LicenseKey(guarded));
    if (!derived) {
        sodium_free(guarded);
        return VL_ERR_NO_MEMORY;
    }
    // crypto_pwhash fails only when Argon2 cannot get its working memory.
    if (crypto_pwhash(guarded, kKeySize, password, std::strlen(password), header.salt.data(), header.opslimit,
                      static_cast<size_t>(header.memlimit), crypto_pwhash_ALG_ARGON2ID13) != 0)
        return VL_ERR_NO_MEMORY;
    sodium_mprotect_noaccess(guarded);
    key = std::move(derived);
    return VL_OK;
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
    auto *guarded = static_cast<unsigned char *>(sodium_malloc(kKeySize));
    if (guarded == nullptr)
        return nullptr;
    std::unique_ptr<LicenseKey> copied(new (std::nothrow) LicenseKey(guarded));
    if (!copied) {
        sodium_free(guarded);
        return nullptr;
    }
    {
        KeyAccess access(key_);
        std::memcpy(guarded, key_, kKeySize);
    }
    sodium_mprotect_noaccess(guarded);
    return copied;
}

std::vector<uint8_t> LicenseKey::seal(FileHeader &header, const LicenseContents &contents) const
{
    randombytes_buf(header.nonce.data(), header.nonce.size());
    std::vector<uint8_t> payload = encodeFilePayload(signing, contents, header.version);
    const auto headerBytes = header.bytes();

    std::vector<uint8_t> file(FileHeader::kSize + payload.size() + kTagSize);
    std::copy(headerBytes.begin(), headerBytes.end(), file.begin());
    {
        KeyAccess access(key_);
        crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + FileHeader::kSize, nullptr, payload.data(),
                                                   payload.size(), headerBytes.data(), headerBytes.size(), nullptr,
                                                   header.nonce.data(), key_);
    }
    sodium_memzero(payload.data(), payload.size());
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
        KeyAccess access(key_);
        // The header is authenticated from the file's own bytes, exactly as they are on disk.
        failed =
            crypto_aead_xchacha20poly1305_ietf_decrypt(payload.data(), nullptr, nullptr, file + FileHeader::kSize,
                                                       cipherSize, file, FileHeader::kSize, header.nonce.data(), key_);
    }
    if (failed != 0)
        return VL_ERR_PASSWORD;
    const int32_t result = decodeFilePayload(header.version, payload.data(), payload.size(), contents);
    sodium_memzero(payload.data(), payload.size());
    return result;
}

} // namespace vestlock
