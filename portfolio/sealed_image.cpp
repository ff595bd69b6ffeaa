/*
 * Encodes, checks and seals the portfolio file format. Helpers write and read the header's
 * little-endian fields at fixed offsets, and readSealedHeader validates a file's bytes before
 * anything is decrypted. sealImage and unsealImage encrypt and open the database image with
 * XChaCha20-Poly1305, using the whole encoded header as associated data, so changing any header
 * byte makes unsealImage fail. newSealedHeader supplies the salt and parameters, and deriveSealKey
 * turns them and a password into the key. sealImage fills in the nonce and length at each seal.
 */
#include "portfolio/sealed_image.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t kMagic[8] = {'Q', 'M', 'P', 'O', 'R', 'T', 'F', 0x1a};
constexpr std::size_t kTagSize = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// Builds the value from the last byte down, so bytes[0] ends up least significant: {0x34, 0x12}
// with count 2 gives 0x1234.
uint64_t readLittle(const uint8_t *bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

// The inverse of readLittle. The lowest byte goes first and exactly count bytes are written; bits
// above them are dropped.
void writeLittle(uint8_t *bytes, uint64_t value, int count)
{
    for (int i = 0; i < count; ++i, value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

// out must hold kSealedHeaderSize bytes. The 8-byte length at offset 76 ends the header at 84.
void encodeHeader(const SealedHeader &header, uint8_t *out)
{
    std::memcpy(out, kMagic, sizeof kMagic);
    writeLittle(out + 8, header.version, 4);
    writeLittle(out + 12, header.kdf.opsLimit, 8);
    writeLittle(out + 20, header.kdf.memLimit, 8);
    std::memcpy(out + 28, header.salt.data(), header.salt.size());
    writeLittle(out + 44, header.generation, 8);
    std::memcpy(out + 52, header.nonce.data(), header.nonce.size());
    writeLittle(out + 76, header.sealedLength, 8);
}

} // namespace

// Interactive, and any value not listed, falls through to the interactive limits.
KdfParams kdfParams(SealStrength strength)
{
    switch (strength) {
    case SealStrength::Minimum:
        return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    case SealStrength::Moderate:
        return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    case SealStrength::Interactive:
        break;
    }
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

bool minimumStrengthAllowed()
{
    // Only the exact text "1" counts; an unset or different value keeps the minimum strength
    // refused.
    const char *test = std::getenv("VESTLOCK_TEST_STRENGTH");
    return test && std::strcmp(test, "1") == 0;
}

StoreOutcome readSealedHeader(const uint8_t *bytes, std::size_t size, SealedHeader &header)
{
    // The magic is checked before the length, so a short file that does not start with it is
    // NotPortfolio rather than Truncated.
    if (size < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return StoreOutcome::failure(StoreError::NotPortfolio, "not a portfolio file");
    if (size < kSealedHeaderSize)
        return StoreOutcome::failure(StoreError::Truncated, "the file is truncated: its header is cut short");
    header.version = static_cast<uint32_t>(readLittle(bytes + 8, 4));
    if (header.version > kSealedFormatVersion)
        return StoreOutcome::failure(StoreError::NewerFormat,
                                     "written by a newer version (format " + std::to_string(header.version) + ")");
    if (header.version == 0)
        return StoreOutcome::failure(StoreError::Damaged, "the header is damaged (format 0)");
    header.kdf = {readLittle(bytes + 12, 8), readLittle(bytes + 20, 8)};
    std::memcpy(header.salt.data(), bytes + 28, header.salt.size());
    header.generation = readLittle(bytes + 44, 8);
    std::memcpy(header.nonce.data(), bytes + 52, header.nonce.size());
    header.sealedLength = readLittle(bytes + 76, 8);

    // Parameters a planted file could use to make every open take the machine's memory or hours.
    const KdfParams strongest = kdfParams(SealStrength::Moderate);
    const KdfParams weakest = kdfParams(SealStrength::Minimum);
    // The allowed range runs from the Minimum limits to the Moderate limits, the weakest and
    // strongest that kdfParams gives.
    if (header.kdf.opsLimit < weakest.opsLimit || header.kdf.opsLimit > strongest.opsLimit ||
        header.kdf.memLimit < weakest.memLimit || header.kdf.memLimit > strongest.memLimit)
        return StoreOutcome::failure(StoreError::Damaged, "the header is damaged: key parameters out of range");
    const KdfParams interactive = kdfParams(SealStrength::Interactive);
    // A file weaker than Interactive in either limit counts as minimum strength. It is refused
    // outside tests, just as create refuses to make one.
    if ((header.kdf.opsLimit < interactive.opsLimit || header.kdf.memLimit < interactive.memLimit) &&
        !minimumStrengthAllowed())
        return StoreOutcome::failure(StoreError::WeakStrength,
                                     "made with the minimum key strength, which only tests may use");
    // size is at least kSealedHeaderSize here, so body cannot wrap.
    const std::size_t body = size - kSealedHeaderSize;
    if (header.sealedLength < kTagSize)
        return StoreOutcome::failure(StoreError::Damaged, "the header is damaged: no room for the sealed data");
    // The file must hold exactly sealedLength bytes after the header. With sealedLength 116, a
    // 200-byte file (84 + 116) passes, 199 bytes is Truncated and 201 bytes is Damaged.
    if (body < header.sealedLength)
        return StoreOutcome::failure(StoreError::Truncated, "the file is truncated: " + std::to_string(body) + " of " +
                                                                std::to_string(header.sealedLength) +
                                                                " bytes of sealed data are there");
    if (body > header.sealedLength)
        return StoreOutcome::failure(StoreError::Damaged, "the file is damaged: bytes follow the sealed data");
    return StoreOutcome::success();
}

SealedHeader newSealedHeader(SealStrength strength)
{
    // The nonce stays zero and generation 0 until sealImage and save fill them in.
    SealedHeader header;
    header.kdf = kdfParams(strength);
    randombytes_buf(header.salt.data(), header.salt.size());
    return header;
}

StoreOutcome deriveSealKey(std::string_view password, const SealedHeader &header, GuardedKey &key)
{
    // crypto_pwhash fails when it cannot get the memory its limit asks for. The parameters were
    // already range-checked, so this is reported as lack of memory.
    if (crypto_pwhash(key.data(), GuardedKey::size, password.data(), password.size(), header.salt.data(),
                      header.kdf.opsLimit, header.kdf.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return StoreOutcome::failure(StoreError::Io, "not enough memory for the key derivation");
    return StoreOutcome::success();
}

std::vector<uint8_t> sealImage(SealedHeader &header, const GuardedKey &key, const uint8_t *image, std::size_t size)
{
    // A fresh random nonce for each seal is written into header, so the caller's header matches
    // the file's.
    randombytes_buf(header.nonce.data(), header.nonce.size());
    header.sealedLength = size + kTagSize;
    std::vector<uint8_t> file(kSealedHeaderSize + header.sealedLength);
    encodeHeader(header, file.data());
    unsigned long long written = 0;
    // The header is encoded before encrypting because its bytes are the associated data. The
    // ciphertext and 16-byte tag fill the rest of file exactly.
    crypto_aead_xchacha20poly1305_ietf_encrypt(file.data() + kSealedHeaderSize, &written, image, size, file.data(),
                                               kSealedHeaderSize, nullptr, header.nonce.data(), key.data());
    return file;
}

StoreOutcome unsealImage(const uint8_t *bytes, const SealedHeader &header, const GuardedKey &key, uint8_t *out)
{
    unsigned long long opened = 0;
    // The same header bytes serve as associated data. A wrong key and an altered byte in the
    // header or sealed data both fail the tag check, so the two cannot be told apart.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(out, &opened, nullptr, bytes + kSealedHeaderSize,
                                                   header.sealedLength, bytes, kSealedHeaderSize, header.nonce.data(),
                                                   key.data()) != 0)
        return StoreOutcome::failure(StoreError::WrongPassword, "wrong password, or the file was altered");
    return StoreOutcome::success();
}
