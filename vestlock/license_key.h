#pragma once

#include "file_header.h"
#include "license_contents.h"
#include "license_signature.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vestlock {

class GuardedKey;

// The key derived from a license file's password. It lives in libsodium's guarded memory (guard
// pages, locked against swapping, no access between uses) and is wiped when the last key object
// holding it dies: copies for other files under the same password share it.
class LicenseKey {
public:
    ~LicenseKey();
    LicenseKey(const LicenseKey &) = delete;
    LicenseKey &operator=(const LicenseKey &) = delete;

    // Argon2id over the password with the header's salt and limits. VL_OK, VL_ERR_KDF_PARAMS or
    // VL_ERR_NO_MEMORY. The password is only read, never copied.
    static int32_t derive(const char *password, const FileHeader &header, std::unique_ptr<LicenseKey> &key);

    // The key of a file about to be written under a new password: a fresh header (new salt, the
    // limits of a VL_KDF_* strength) and the key derived from it. VL_OK, VL_ERR_ARGUMENT for an
    // unknown strength, VL_ERR_KDF_PARAMS for VL_KDF_SENSITIVE (key files only), or derive's codes;
    // header and key are only written on success.
    static int32_t create(const char *password, int32_t strength, FileHeader &header, std::unique_ptr<LicenseKey> &key);

    // A key given as bytes (a derived key copied out with copyBytes) for a file with header: no
    // derivation. VL_OK, VL_ERR_KDF_PARAMS or VL_ERR_NO_MEMORY. While another key given the same
    // bytes is held, its guarded copy is shared rather than made again. Until settle, open reads
    // the given bytes, which must stay readable until then: a scan opens thousands of files with one
    // key, and every change of a guarded copy's protection stops the process's other cores.
    static int32_t fromBytes(const uint8_t *bytes, const FileHeader &header, std::unique_ptr<LicenseKey> &key);
    // Once the file fromBytes was for is read: the given bytes are no longer read, a copy made for
    // them is without access from now on and may be shared. Nothing for any other key.
    void settle();
    // The key's bytes into out (VL_DERIVED_KEY_SIZE of them).
    void copyBytes(uint8_t *out) const;

    // Another key object holding the same key, for a second file under the same password, with no
    // signing attached; nullptr when memory is short. It shares the guarded key rather than copy
    // it: allocating and protecting guarded pages costs a new license more than its encryption.
    std::unique_ptr<LicenseKey> copy() const;

    // The whole file: header (with a fresh random nonce and the format version, written back to
    // header) and the encrypted contents, signed as signing says.
    std::vector<uint8_t> seal(FileHeader &header, const LicenseContents &contents) const;
    // The same into buffers the caller keeps from seal to seal, so that large files do not cost
    // fresh memory each time: file receives the whole file; payload holds the plaintext while it is
    // encrypted and is wiped before seal returns or throws (its storage and size kept). May throw
    // std::bad_alloc, with header's nonce and version perhaps changed.
    void seal(FileHeader &header, const LicenseContents &contents, std::vector<uint8_t> &payload,
              std::vector<uint8_t> &file) const;

    // Decrypts a whole file whose header was parsed into header. VL_OK, VL_ERR_DAMAGED (too short,
    // or an authentic but malformed payload) or VL_ERR_PASSWORD (wrong key or altered bytes).
    int32_t open(const uint8_t *file, size_t size, const FileHeader &header, LicenseContents &contents) const;

    // The issuer key the file is signed with at every seal, if any. It goes with this key, not
    // with the contents, so that a transaction's rollback or a reload leaves it attached.
    IssuerSigning signing;

private:
    explicit LicenseKey(std::shared_ptr<GuardedKey> key);

    std::shared_ptr<GuardedKey> key_;
    const uint8_t *given_ = nullptr; // the bytes fromBytes was given, until settle
    // The keyed hash of the bytes when fromBytes made key_ for them: until settle, which lists
    // key_ under it, key_ holds its writer's access.
    std::optional<std::array<uint8_t, 32>> unlisted_;
};

} // namespace vestlock
