#pragma once

#include "signature_section.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vestlock {

class GuardedKey;

inline constexpr size_t kSeedSize = 32;

// An issuer's Ed25519 key pair, opened from its key file. The secret key lives in libsodium's
// guarded memory, with no access between signatures, and is wiped when the object dies. Several
// license handles may sign with one key at once.
//
// Key file, little-endian, format 2 (153 bytes and the product's):
//   magic "VLSIGKEY", u32 format version 2, u32 KDF algorithm (1: Argon2id v1.3), u64 opslimit,
//   u64 memlimit, 16-byte salt, 24-byte nonce (72 bytes, a license file's header with its own magic),
//   the 32-byte Ed25519 public key,
//   u8 product length (0 to 50: 0 for no default product) and the product's bytes (no NUL),
//   the 32-byte Ed25519 seed encrypted with XChaCha20-Poly1305 (16-byte tag) under the key Argon2id
//   derives from the passphrase, with every byte before it as associated data.
// The public half is in the clear so that it can be read without the passphrase; opening checks
// that it is the seed's. Format 1 (a 1.2 library's, 120 bytes) is the 72-byte header with version
// 1 and the sealed seed right after it: its public half is known only once the seed is opened.
class IssuerKey {
public:
    IssuerKey(const IssuerKey &) = delete;
    IssuerKey &operator=(const IssuerKey &) = delete;

    // Opens a key file. VL_OK, VL_ERR_OPEN, VL_ERR_NOT_KEY_FILE, VL_ERR_NEWER_FORMAT,
    // VL_ERR_KDF_PARAMS, VL_ERR_KEY_PASSPHRASE (also for a public half that is not the seed's) or
    // VL_ERR_NO_MEMORY; key is only written on success.
    static int32_t open(const char *path, const char *passphrase, std::shared_ptr<IssuerKey> &key);

    const PublicKey &publicKey() const { return publicKey_; }
    // The product the key file names for its signatures by default; empty for none.
    const std::string &defaultProduct() const { return defaultProduct_; }

    // The detached Ed25519 signature of message.
    std::array<uint8_t, kSignatureSize> sign(const uint8_t *message, size_t size) const;

private:
    IssuerKey(std::shared_ptr<GuardedKey> secret, const PublicKey &publicKey, std::string defaultProduct)
        : secret_(std::move(secret)), publicKey_(publicKey), defaultProduct_(std::move(defaultProduct))
    {
    }

    std::shared_ptr<GuardedKey> secret_; // readable while a signature is made
    PublicKey publicKey_;
    std::string defaultProduct_;
};

// Writes a new key file (format 2) for the key pair of seed, sealed under passphrase at a VL_KDF_*
// strength, naming product (empty for none) as its default: durably, mode 0600, never replacing a
// file (VL_ERR_EXISTS), nothing left behind on failure. Before any key derivation or file it refuses
// an unknown strength (VL_ERR_ARGUMENT), VL_KDF_MIN unless VESTLOCK_TEST_STRENGTH is "1"
// (VL_ERR_KDF_PARAMS), a passphrase shorter than VL_KEY_PASSPHRASE_MIN code points
// (VL_ERR_WEAK_PASSPHRASE), and a product longer than VL_CHAR_MAX bytes (VL_ERR_TOO_LONG) or holding
// a NUL (VL_ERR_ARGUMENT). vl_keycreate2 gives it a random seed; tests give their own. publicKey
// receives the key's public half on success.
int32_t writeKeyFile(const std::string &path, const char *passphrase, int32_t strength, const unsigned char *seed,
                     const std::string &product, PublicKey &publicKey);

// The public half a key file keeps in the clear, as the file says it, without the passphrase:
// VL_OK, VL_ERR_OPEN, VL_ERR_NOT_KEY_FILE, VL_ERR_NEWER_FORMAT, or VL_ERR_EARLIER_VERSION for format
// 1, which keeps none. publicKey and product (empty for none) are only written on success.
int32_t readKeyFilePublic(const char *path, PublicKey &publicKey, std::string &product);

// The public key as text: "VLK1:" key ID ":" and base64url (no padding) of the key and a 4-byte
// checksum, 63 characters.
std::string publicKeyText(const PublicKey &key);

// Reads a text made by publicKeyText, exactly (no blanks around it). False for any other text: a
// wrong length or character, a key ID or checksum that does not match the key.
bool parsePublicKeyText(const char *text, PublicKey &key);

// The key ID shown to people, "ABCD-1234": 32 bits of a hash of the public key.
std::string keyIdText(const PublicKey &key);

} // namespace vestlock
