/*
 * Turns the clear header of a license file to and from its 72 little-endian bytes, and decides
 * whether its key derivation limits may be used. bytes writes the fields in layout order, and
 * headerFields reads them back unchecked. parseHeader guards that read by checking magic, length,
 * version and limits in that order, so the caller learns why a file was refused. newHeader picks
 * the limits of a named strength and a random salt, held to the same bounds that kdfLimitsAccepted
 * enforces on reading.
 */
#include "file_header.h"

#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace vestlock {

namespace {

constexpr char kMagic[FileHeader::kMagicSize] = {'V', 'E', 'S', 'T', 'L', 'O', 'C', 'K'};

// Ties the accepted bounds to libsodium's own strength constants, so a library whose constants
// differ fails to build instead of writing files its readers would refuse.
static_assert(kMinOpslimit == crypto_pwhash_argon2id_OPSLIMIT_MIN);
static_assert(kMinMemlimit == crypto_pwhash_argon2id_MEMLIMIT_MIN);
static_assert(kLicenseKdf.maxOpslimit == crypto_pwhash_argon2id_OPSLIMIT_MODERATE &&
              kLicenseKdf.maxMemlimit == crypto_pwhash_argon2id_MEMLIMIT_MODERATE);
static_assert(kKeyFileKdf.maxOpslimit == crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE &&
              kKeyFileKdf.maxMemlimit == crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE);
static_assert(crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE <= kLicenseKdf.maxOpslimit &&
              crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE <= kLicenseKdf.maxMemlimit);
// Every strength newHeader writes must have a power-of-two memory limit, because kdfLimitsAccepted
// demands that of any header it reads.
static_assert((crypto_pwhash_argon2id_MEMLIMIT_MIN & (crypto_pwhash_argon2id_MEMLIMIT_MIN - 1)) == 0 &&
              (crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE & (crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE - 1)) == 0 &&
              (crypto_pwhash_argon2id_MEMLIMIT_MODERATE & (crypto_pwhash_argon2id_MEMLIMIT_MODERATE - 1)) == 0 &&
              (crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE & (crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE - 1)) == 0);

// Writes value least significant byte first and moves out past it: a uint32_t 0x01020304 becomes
// 04 03 02 01.
template <typename T> void put(uint8_t *&out, T value)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
}

// Reads sizeof(T) bytes, least significant first, and moves in past them; the caller must make
// sure those bytes exist.
template <typename T> T take(const uint8_t *&in)
{
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(T{in[i]} << (8 * i));
    in += sizeof(T);
    return value;
}

} // namespace

std::array<uint8_t, FileHeader::kSize> FileHeader::bytes() const
{
    std::array<uint8_t, kSize> out{};
    uint8_t *p = out.data();
    std::memcpy(p, kMagic, kMagicSize);
    p += kMagicSize;
    put(p, version);
    put(p, kdfAlgorithm);
    put(p, opslimit);
    put(p, memlimit);
    std::memcpy(p, salt.data(), kSaltSize);
    p += kSaltSize;
    std::memcpy(p, nonce.data(), kNonceSize);
    return out;
}

bool kdfLimitsAccepted(const FileHeader &header, const KdfBound &bound)
{
    // The power-of-two test refuses memlimit 8193, since 8193 & 8192 is not zero. The lower bound
    // of 8192 also keeps out 0, which the test alone would pass.
    return header.kdfAlgorithm == FileHeader::kArgon2id13 && header.opslimit >= kMinOpslimit &&
           header.opslimit <= bound.maxOpslimit && header.memlimit >= kMinMemlimit &&
           header.memlimit <= bound.maxMemlimit && (header.memlimit & (header.memlimit - 1)) == 0;
}

FileHeader headerFields(const uint8_t *data)
{
    const uint8_t *p = data + FileHeader::kMagicSize;
    FileHeader fields;
    fields.version = take<uint32_t>(p);
    fields.kdfAlgorithm = take<uint32_t>(p);
    fields.opslimit = take<uint64_t>(p);
    fields.memlimit = take<uint64_t>(p);
    std::memcpy(fields.salt.data(), p, FileHeader::kSaltSize);
    p += FileHeader::kSaltSize;
    std::memcpy(fields.nonce.data(), p, FileHeader::kNonceSize);
    return fields;
}

int32_t parseHeader(const uint8_t *data, size_t size, FileHeader &header)
{
    // A file that ends inside the magic but agrees with it so far is a cut license file.
    if (size == 0 || std::memcmp(data, kMagic, std::min(size, FileHeader::kMagicSize)) != 0)
        return VL_ERR_NOT_LICENSE;
    // Twelve bytes are needed to reach the version: a 5-byte file "VESTL" agrees with the magic,
    // then ends here as damaged.
    if (size < FileHeader::kMagicSize + 4)
        return VL_ERR_DAMAGED;

    const uint8_t *p = data + FileHeader::kMagicSize;
    const uint32_t version = take<uint32_t>(p);
    // The version is judged before the length, so a newer file reports VL_ERR_NEWER_FORMAT even
    // when it is shorter than kSize.
    if (version > FileHeader::kNewestFormatVersion)
        return VL_ERR_NEWER_FORMAT;
    if (version == 0 || size < FileHeader::kSize)
        return VL_ERR_DAMAGED;
    const FileHeader parsed = headerFields(data);
    // Checks against the license file bounds, the default bound of kdfLimitsAccepted.
    if (!kdfLimitsAccepted(parsed))
        return VL_ERR_KDF_PARAMS;
    header = parsed;
    return VL_OK;
}

int32_t newHeader(int32_t strength, FileHeader &header, const KdfBound &bound)
{
    FileHeader created;
    switch (strength) {
    case VL_KDF_MIN:
        created.opslimit = crypto_pwhash_argon2id_OPSLIMIT_MIN;
        created.memlimit = crypto_pwhash_argon2id_MEMLIMIT_MIN;
        break;
    case VL_KDF_INTERACTIVE:
        created.opslimit = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
        created.memlimit = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
        break;
    case VL_KDF_MODERATE:
        created.opslimit = crypto_pwhash_argon2id_OPSLIMIT_MODERATE;
        created.memlimit = crypto_pwhash_argon2id_MEMLIMIT_MODERATE;
        break;
    case VL_KDF_SENSITIVE:
        created.opslimit = crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE;
        created.memlimit = crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE;
        break;
    default:
        return VL_ERR_ARGUMENT;
    }
    // A known strength stronger than bound gets VL_ERR_KDF_PARAMS, such as VL_KDF_SENSITIVE under
    // kLicenseKdf, and header stays unwritten.
    if (strength > bound.strongest)
        return VL_ERR_KDF_PARAMS;
    // Only the salt is filled here; the nonce keeps its zero default.
    randombytes_buf(created.salt.data(), created.salt.size());
    header = created;
    return VL_OK;
}

} // namespace vestlock
