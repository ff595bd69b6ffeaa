#pragma once

#include "vestlock.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vestlock {

// The clear part at the start of a license file, bound to the ciphertext as associated data so
// that no field of it can be altered unnoticed. Little-endian, 72 bytes:
//   magic "VESTLOCK", u32 format version, u32 KDF algorithm, u64 opslimit, u64 memlimit,
//   16-byte salt, 24-byte nonce
// The ciphertext with its 16-byte tag follows.
struct FileHeader {
    static constexpr size_t kMagicSize = 8;
    static constexpr size_t kSaltSize = 16;
    static constexpr size_t kNonceSize = 24;
    static constexpr size_t kSize = kMagicSize + 4 + 4 + 8 + 8 + kSaltSize + kNonceSize;
    static constexpr uint32_t kFormatVersion = 1;
    // Formats 2 and 3 are signed files and files with computer codes (license_signature.h); their
    // header is the same.
    static constexpr uint32_t kNewestFormatVersion = 3;
    static constexpr uint32_t kArgon2id13 = 1;

    uint32_t version = kFormatVersion;
    uint32_t kdfAlgorithm = kArgon2id13;
    uint64_t opslimit = 0;
    uint64_t memlimit = 0;
    std::array<uint8_t, kSaltSize> salt{};
    std::array<uint8_t, kNonceSize> nonce{};

    std::array<uint8_t, kSize> bytes() const;

    bool operator==(const FileHeader &) const = default;
};

// Accepted key derivation limits: from the weakest strength the library writes to the strongest
// it writes for a kind of file, and no further. A header outside them is refused before any memory
// is taken or time spent, so a crafted file costs a reader no more than an honest file of the
// strongest strength. The memory limit is also a power of two (as every strength we write is), so
// that a damaged bit in it is caught at once instead of costing a key derivation first.
inline constexpr uint64_t kMinOpslimit = 1;
inline constexpr uint64_t kMinMemlimit = 8192;

// The strongest strength a kind of file is written with, and the limits it gives.
struct KdfBound {
    int32_t strongest;
    uint64_t maxOpslimit;
    uint64_t maxMemlimit;
};
// A license file is opened at every start of the protected program: up to VL_KDF_MODERATE.
inline constexpr KdfBound kLicenseKdf{VL_KDF_MODERATE, 3, uint64_t{256} << 20};
// An issuer key file is opened by the issuer a few times a day: up to VL_KDF_SENSITIVE.
inline constexpr KdfBound kKeyFileKdf{VL_KDF_SENSITIVE, 4, uint64_t{1} << 30};

bool kdfLimitsAccepted(const FileHeader &header, const KdfBound &bound = kLicenseKdf);

// The fields of a header in the layout above from its first kSize bytes, as they are: the magic is
// not compared and nothing is checked.
FileHeader headerFields(const uint8_t *data);

// VL_OK, VL_ERR_NOT_LICENSE (no magic), VL_ERR_NEWER_FORMAT, VL_ERR_DAMAGED (short or malformed)
// or VL_ERR_KDF_PARAMS. header is only written on success.
int32_t parseHeader(const uint8_t *data, size_t size, FileHeader &header);

// A header with the KDF limits of a VL_KDF_* strength and a fresh random salt: VL_ERR_KDF_PARAMS
// for a strength stronger than bound's strongest, VL_ERR_ARGUMENT for an unknown one.
int32_t newHeader(int32_t strength, FileHeader &header, const KdfBound &bound = kLicenseKdf);

} // namespace vestlock
