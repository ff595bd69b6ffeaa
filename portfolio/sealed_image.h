#pragma once

#include "portfolio/guarded_key.h"
#include "portfolio/store_outcome.h"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// The portfolio file's layout: a header, which is the associated data of the seal, then the
// database image sealed with XChaCha20-Poly1305 under a key derived from the password with
// Argon2id. All numbers little-endian.
//
//   offset  size  what
//        0     8  magic "QMPORTF\x1a"
//        8     4  format version (1)
//       12     8  Argon2id operations limit
//       20     8  Argon2id memory limit, bytes
//       28    16  salt
//       44     8  save generation: 1 for the first save, one more at each save
//       52    24  nonce, fresh at each save
//       76     8  length of the sealed image that follows (the image and its 16-byte tag)
//       84        the sealed image

inline constexpr std::size_t kSealedHeaderSize = 84;
inline constexpr uint32_t kSealedFormatVersion = 1;

// The key strengths a portfolio is made with, as the tool's --kdf words name them.
enum class SealStrength { Minimum, Interactive, Moderate };

struct KdfParams {
    uint64_t opsLimit = 0;
    uint64_t memLimit = 0;
    bool operator==(const KdfParams &) const = default;
};

KdfParams kdfParams(SealStrength strength);

// Whether the minimum strength is allowed: only where VESTLOCK_TEST_STRENGTH=1, as for license files.
bool minimumStrengthAllowed();

struct SealedHeader {
    uint32_t version = kSealedFormatVersion;
    KdfParams kdf;
    std::array<uint8_t, 16> salt{};
    uint64_t generation = 0;
    std::array<uint8_t, 24> nonce{};
    uint64_t sealedLength = 0;
};

// Reads and checks the header of a file's bytes: its magic, version, key parameters and that the
// sealed image is all there and nothing follows it.
StoreOutcome readSealedHeader(const uint8_t *bytes, std::size_t size, SealedHeader &header);

// A header for a new portfolio: a random salt, generation 0.
SealedHeader newSealedHeader(SealStrength strength);

// The key for header's salt and parameters (one Argon2id derivation).
StoreOutcome deriveSealKey(std::string_view password, const SealedHeader &header, GuardedKey &key);

// The file's bytes: header (with a fresh nonce and the image's length filled in) and image sealed.
std::vector<uint8_t> sealImage(SealedHeader &header, const GuardedKey &key, const uint8_t *image, std::size_t size);

// Opens the sealed image of bytes, whose header was read, into out (header.sealedLength - 16
// bytes). WrongPassword when it does not open.
StoreOutcome unsealImage(const uint8_t *bytes, const SealedHeader &header, const GuardedKey &key, uint8_t *out);
