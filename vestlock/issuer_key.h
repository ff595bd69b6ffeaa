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
// Key file, little-endian, 120 bytes:
//   magic "VLSIGKEY", u32 format version 1, u32 KDF algorithm (1: Argon2id v1.3), u64 opslimit,
//   u64 memlimit, 16-byte salt, 24-byte nonce,
//   the 32-byte Ed25519 seed encrypted with XChaCha20-Poly1305 (16-byte tag) under the key Argon2id
//   derives from the passphrase, with the 72 bytes before it as associated data.
class IssuerKey {
public:
    IssuerKey(const IssuerKey &) = delete;
    IssuerKey &operator=(const IssuerKey &) = delete;

    // Opens a key file. VL_OK, VL_ERR_OPEN, VL_ERR_NOT_KEY_FILE, VL_ERR_NEWER_FORMAT,
    // VL_ERR_KDF_PARAMS, VL_ERR_KEY_PASSPHRASE or VL_ERR_NO_MEMORY; key is only written on success.
    static int32_t open(const char *path, const char *passphrase, std::shared_ptr<IssuerKey> &key);

    const PublicKey &publicKey() const { return publicKey_; }
    // The product the key file names for its signatures by default; empty for none.
    const std::string &defaultProduct() const { return defaultProduct_; }

    // The detached Ed25519 signature of message.
    std::array<uint8_t, kSignatureSize> sign(const uint8_t *message, size_t size) const;

private:
    IssuerKey(std::shared_ptr<GuardedKey> secret, const PublicKey &publicKey)
        : secret_(std::move(secret)), publicKey_(publicKey)
    {
    }

    std::shared_ptr<GuardedKey> secret_; // readable while a signature is made
    PublicKey publicKey_;
    std::string defaultProduct_;
};

// Writes a new key file for the key pair of seed, sealed under passphrase at a VL_KDF_* strength:
// durably, mode 0600, never replacing a file (VL_ERR_EXISTS), nothing left behind on failure.
// vl_keycreate gives it a random seed; tests give their own. publicKey receives the key's public
// half on success.
int32_t writeKeyFile(const std::string &path, const char *passphrase, int32_t strength, const unsigned char *seed,
                     PublicKey &publicKey);

// The public key as text: "VLK1:" key ID ":" and base64url (no padding) of the key and a 4-byte
// checksum, 63 characters.
std::string publicKeyText(const PublicKey &key);

// Reads a text made by publicKeyText, exactly (no blanks around it). False for any other text: a
// wrong length or character, a key ID or checksum that does not match the key.
bool parsePublicKeyText(const char *text, PublicKey &key);

// The key ID shown to people, "ABCD-1234": 32 bits of a hash of the public key.
std::string keyIdText(const PublicKey &key);

} // namespace vestlock
