/*
 * Builds, signs, checks and reads the issuer signatures of license contents, and encodes and
 * decodes a file's payload in its three formats: unsigned values, a 1.2 signature section before
 * the values, or format 3 with a flags byte, computer codes and an optional 1.3 section.
 * signedMessage makes the bytes a signature covers, and both signContents and verifySignature go
 * through it by way of SignedBytes. encodeFilePayload asks currentSignature for the signature to
 * store, which re-signs when an issuer key is attached and otherwise keeps the one the file holds.
 * attachKey sets up that signing, and decodeFilePayload dispatches on the header's version.
 */
#include "license_signature.h"

#include "computer_code.h"
#include "payload_codec.h"
#include "vestlock.h"

#include <sodium.h>

#include <chrono>
#include <cstring>

namespace vestlock {

namespace {

// Distinct texts, so that no signature of one kind passes as one of the other.
constexpr char kContext12[] = "vestlock signed license 1";
constexpr char kContext13[] = "vestlock signed license 3";
static_assert(sizeof kContext12 == sizeof kContext13);
// The only algorithm byte takeSection accepts.
constexpr uint8_t kEd25519 = 1;
// Bit of a format 3 payload's first byte; any other bit set makes decoding refuse the payload.
constexpr uint8_t kSignedFlag = 1;
// A code as written: its 4-byte ID, then its 16-byte binding, 20 bytes in all.
constexpr size_t kCodeSize = 4 + kBindingSize;
// Usage bits as written: 8 bytes for the texts, 4 for the numbers, 4 for the dates.
constexpr size_t kUsageSize = 8 + 4 + 4;

// Variables count from 1, so variable 1 is bit 0 and variable 8 is bit 7; variable must be between
// 1 and 64.
uint64_t bitOf(int32_t variable)
{
    return uint64_t{1} << (variable - 1);
}

// Least significant byte first, so 0x0102 over 4 bytes is 02 01 00 00; returns the position after
// them.
uint8_t *putLittleEndian(uint8_t *out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
    return out;
}

// An empty source, such as an empty product, never reaches memcpy.
uint8_t *putBytes(uint8_t *out, const void *bytes, size_t size)
{
    if (size > 0)
        std::memcpy(out, bytes, size);
    return out + size;
}

uint8_t *putUsage(uint8_t *out, const UsageFields &usage)
{
    out = putLittleEndian(out, usage.chars, 8);
    out = putLittleEndian(out, usage.nums, 4);
    return putLittleEndian(out, usage.dates, 4);
}

// A u32 count, then each code in list order; the order is part of what a signature covers.
uint8_t *putCodes(uint8_t *out, const std::vector<ComputerCode> &codes)
{
    out = putLittleEndian(out, codes.size(), 4);
    for (const ComputerCode &code : codes) {
        out = putLittleEndian(out, static_cast<uint32_t>(code.id), 4);
        out = putBytes(out, code.binding.data(), kBindingSize);
    }
    return out;
}

// Length byte, product bytes, serial, then the signing time as its 64-bit two's complement.
uint8_t *putIssue(uint8_t *out, const SignedIssue &issue)
{
    *out++ = static_cast<uint8_t>(issue.product.size());
    out = putBytes(out, issue.product.data(), issue.product.size());
    out = putLittleEndian(out, issue.serial, 8);
    return putLittleEndian(out, static_cast<uint64_t>(issue.signedAt), 8);
}

size_t issueSize(const SignedIssue &issue)
{
    return 1 + issue.product.size() + 8 + 8;
}

// valid refuses bits beyond each kind's variable count and the bit of number 8.
bool takeUsage(ByteReader &in, UsageFields &usage)
{
    uint32_t nums, dates;
    if (!in.takeU64(usage.chars) || !in.takeU32(nums) || !in.takeU32(dates))
        return false;
    usage.nums = nums;
    usage.dates = dates;
    return usage.valid();
}

// The bytes of a signature section after its algorithm, as both formats write them: the public
// key, the usage bits and (in format 3) what a 1.3 signature names, then the signature.
size_t sectionSize(const SignatureSection &signature)
{
    // With no issue this is 1 + 32 + 16 + 64 = 113 bytes; a product "AB" adds 1 + 2 + 8 + 8 = 19.
    return 1 + kPublicKeySize + kUsageSize + (signature.issue ? issueSize(*signature.issue) : 0) + kSignatureSize;
}

uint8_t *putSection(uint8_t *out, const SignatureSection &signature)
{
    *out++ = kEd25519;
    out = putBytes(out, signature.publicKey.data(), kPublicKeySize);
    out = putUsage(out, signature.usage);
    if (signature.issue)
        out = putIssue(out, *signature.issue);
    return putBytes(out, signature.signature.data(), kSignatureSize);
}

// withIssue is given only for format 3. A product over VL_CHAR_MAX bytes or holding a NUL is
// refused, as key files refuse it. On failure signature may be partly written.
bool takeSection(ByteReader &in, bool withIssue, SignatureSection &signature)
{
    uint8_t algorithm;
    const uint8_t *bytes;
    if (!in.takeU8(algorithm) || algorithm != kEd25519 || !in.takeBytes(kPublicKeySize, bytes))
        return false;
    std::memcpy(signature.publicKey.data(), bytes, kPublicKeySize);
    if (!takeUsage(in, signature.usage))
        return false;
    if (withIssue) {
        SignedIssue issue;
        uint8_t length;
        uint64_t signedAt;
        if (!in.takeU8(length) || length > VL_CHAR_MAX || !in.takeBytes(length, bytes) ||
            std::memchr(bytes, 0, length) != nullptr)
            return false;
        issue.product.assign(reinterpret_cast<const char *>(bytes), length);
        if (!in.takeU64(issue.serial) || !in.takeU64(signedAt))
            return false;
        issue.signedAt = static_cast<int64_t>(signedAt);
        signature.issue = std::move(issue);
    }
    if (!in.takeBytes(kSignatureSize, bytes))
        return false;
    std::memcpy(signature.signature.data(), bytes, kSignatureSize);
    return true;
}

// The bytes a signature covers, wiped however their use ends.
class SignedBytes {
public:
    SignedBytes(const SignatureSection &signature, const LicenseContents &contents)
        : bytes_(signedMessage(signature, contents))
    {
    }
    // The message holds the license's plaintext values.
    ~SignedBytes() { sodium_memzero(bytes_.data(), bytes_.size()); }
    SignedBytes(const SignedBytes &) = delete;
    SignedBytes &operator=(const SignedBytes &) = delete;

    const uint8_t *data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// The message's unkeyed hash is compared with the last one signed under the same public key; a
// match reuses that signature, so a save that changes nothing covered costs no new signature.
// Ed25519 signatures are deterministic, so the reused one equals a fresh one.
SignatureSection signContents(const IssuerSigning &signing, const LicenseContents &contents)
{
    SignatureSection made;
    made.publicKey = signing.key->publicKey();
    made.usage = signing.usage;
    made.issue = signing.issue;
    const SignedBytes message(made, contents);
    IssuerSigning::LastSignature &last = signing.last;
    std::array<uint8_t, 32> digest;
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    if (last.made && last.publicKey == made.publicKey && last.digest == digest) {
        made.signature = last.signature;
        return made;
    }
    made.signature = signing.key->sign(message.data(), message.size());
    // Recorded in signing.last so the next identical message reuses it.
    last = {true, made.publicKey, digest, made.signature};
    return made;
}

// A format 3 payload. VL_OK or VL_ERR_DAMAGED; contents only written on success.
int32_t decodeBindingPayload(const uint8_t *data, size_t size, LicenseContents &contents)
{
    // Layout: flags, code count, codes, the section when signed, and all remaining bytes as the
    // values. A count larger than the bytes left could hold, say 10 codes with 100 bytes left, is
    // refused before any allocation.
    ByteReader in(data, size);
    uint8_t flags;
    uint32_t count;
    if (!in.takeU8(flags) || (flags & ~kSignedFlag) != 0 || !in.takeU32(count) || count > kMaxComputerCodes ||
        count > in.left() / kCodeSize)
        return VL_ERR_DAMAGED;
    // Neither signed nor holding codes: such a file is written in format 1.
    if (flags == 0 && count == 0)
        return VL_ERR_DAMAGED;
    std::vector<ComputerCode> codes(count);
    for (ComputerCode &code : codes) {
        const uint8_t *binding = nullptr;
        if (!in.takeI32(code.id) || !in.takeBytes(kBindingSize, binding))
            return VL_ERR_DAMAGED;
        std::memcpy(code.binding.data(), binding, kBindingSize);
    }
    std::optional<SignatureSection> signature;
    if ((flags & kSignedFlag) != 0 && !takeSection(in, true, signature.emplace()))
        return VL_ERR_DAMAGED;
    const uint8_t *values = nullptr;
    const size_t valuesSize = in.left();
    if (!in.takeBytes(valuesSize, values))
        return VL_ERR_DAMAGED;
    // Decoded into a fresh object so that contents is untouched on any failure.
    LicenseContents decoded;
    const int32_t result = decodePayload(values, valuesSize, decoded);
    if (result != VL_OK)
        return result;
    // No two codes alike, and each code's ID in the decoded ID list, as LicenseContents requires.
    if (!codesDistinct(codes) || codesOfListedIds(codes, decoded.ids).size() != codes.size())
        return VL_ERR_DAMAGED;
    decoded.codes = std::move(codes);
    decoded.signature = std::move(signature);
    contents = std::move(decoded);
    return VL_OK;
}

} // namespace

// The usage set a new signing starts with when neither an attached key nor the file's signature
// gives one: numbers 2, 4 and 6, dates 3 and 4.
UsageFields UsageFields::standard()
{
    UsageFields usage;
    for (int32_t variable : {2, 4, 6})
        usage.set(VL_FIELD_NUM, variable, true);
    for (int32_t variable : {3, 4})
        usage.set(VL_FIELD_DATE, variable, true);
    return usage;
}

bool UsageFields::contains(int32_t kind, int32_t variable) const
{
    switch (kind) {
    case VL_FIELD_CHAR:
        return (chars & bitOf(variable)) != 0;
    case VL_FIELD_NUM:
        return (nums & bitOf(variable)) != 0;
    case VL_FIELD_DATE:
        return (dates & bitOf(variable)) != 0;
    default:
        return false;
    }
}

// The bit is narrowed to the width of the field it goes into; an unknown kind changes nothing.
void UsageFields::set(int32_t kind, int32_t variable, bool usage)
{
    const auto apply = [&](auto &bits) {
        using Bits = std::remove_reference_t<decltype(bits)>;
        const auto bit = static_cast<Bits>(bitOf(variable));
        bits = usage ? bits | bit : bits & ~bit;
    };
    if (kind == VL_FIELD_CHAR)
        apply(chars);
    else if (kind == VL_FIELD_NUM)
        apply(nums);
    else if (kind == VL_FIELD_DATE)
        apply(dates);
}

// Number 8 can never be a usage field, since it is always ids.size(); a usage with its bit set is
// invalid.
bool UsageFields::valid() const
{
    return (chars >> VL_CHAR_VARIABLES) == 0 && (uint64_t{nums} >> VL_NUM_VARIABLES) == 0 &&
           (dates >> VL_DATE_VARIABLES) == 0 && !contains(VL_FIELD_NUM, VL_NUM_COMPUTER_COUNT);
}

// The old signature holds for key when an attached key has the same public half, or when the
// file's own signature verifies under it; usage carries over either way.
int32_t attachKey(IssuerSigning &signing, const LicenseContents &contents, std::shared_ptr<const IssuerKey> key,
                  bool resign)
{
    // The signature the values carry, and whether it holds for key; what of it the new signing keeps.
    bool holds = true;
    UsageFields usage = UsageFields::standard();
    const SignedIssue *kept = nullptr;
    if (signing.key) {
        // Its signature is made anew at every save, so it holds exactly when the key is the same.
        holds = signing.key->publicKey() == key->publicKey();
        usage = signing.usage;
        if (holds)
            kept = &signing.issue;
    } else if (const auto &held = contents.signature) {
        holds = verifySignature(*held, key->publicKey(), contents) == VL_OK;
        usage = held->usage;
        if (holds && held->issue)
            kept = &*held->issue;
    }
    // A signature by another key, or one the values no longer match, is replaced only when resign
    // asks for it.
    if (!holds && !resign)
        return VL_ERR_RESIGN;
    SignedIssue issue;
    // A held issue keeps its serial, time and product; otherwise the key's default product, a
    // random serial and the current time are used.
    if (kept) {
        issue = *kept;
    } else {
        issue.product = key->defaultProduct();
        randombytes_buf(&issue.serial, sizeof issue.serial);
        issue.signedAt = signingTime();
    }
    // The empty last signature keeps a previous key's cached signature from being reused.
    signing = {std::move(key), usage, std::move(issue), {}};
    return VL_OK;
}

// Seconds since the Unix epoch by the system clock.
int64_t signingTime()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::vector<uint8_t> signedMessage(const SignatureSection &signature, const LicenseContents &contents)
{
    // One buffer, sized first, and the blanked values written straight into it: no other copy of
    // them is made.
    const UsageFields &usage = signature.usage;
    // Context text with its NUL, usage bits and the values with usage applied; a 1.3 signature
    // adds its issue, a 4-byte count and 20 bytes per code.
    size_t size = sizeof kContext12 + kUsageSize + payloadSize(contents, usage);
    if (signature.issue)
        size += issueSize(*signature.issue) + 4 + kCodeSize * contents.codes.size();
    std::vector<uint8_t> message(size);
    // The static_assert makes one sizeof right for either context.
    uint8_t *out = putBytes(message.data(), signature.issue ? kContext13 : kContext12, sizeof kContext12);
    out = putUsage(out, usage);
    if (signature.issue)
        out = putCodes(putIssue(out, *signature.issue), contents.codes);
    writePayload(contents, usage, out);
    return message;
}

std::optional<SignatureSection> currentSignature(const IssuerSigning &signing, const LicenseContents &contents)
{
    // With a key attached the contents are signed now; otherwise the stored signature is returned
    // as it is, or none.
    if (signing.key)
        return signContents(signing, contents);
    return contents.signature;
}

int32_t verifySignature(const SignatureSection &signature, const PublicKey &key, const LicenseContents &contents)
{
    // A signature by another key is told apart before its message is built.
    if (signature.publicKey != key)
        return VL_ERR_OTHER_KEY;
    const SignedBytes message(signature, contents);
    const bool intact =
        crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.data()) == 0;
    return intact ? VL_OK : VL_ERR_CHANGED_AFTER_SIGNING;
}

bool issuerFieldLocked(const IssuerSigning &signing, const LicenseContents &contents, int32_t kind, int32_t variable)
{
    // A field is locked only with no key attached, a signature held, and the field not among its
    // usage fields.
    return !signing.key && contents.signature && !contents.signature->usage.contains(kind, variable);
}

void encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents, uint32_t &version,
                       std::vector<uint8_t> &out)
{
    const std::optional<SignatureSection> signature = currentSignature(signing, contents);
    // A 1.2 signature covers no codes, and a handle that holds one has none (license_contents.h).
    const bool binding = (signature && signature->issue) || !contents.codes.empty();
    size_t section = signature ? sectionSize(*signature) : 0;
    if (binding)
        section += 1 + 4 + kCodeSize * contents.codes.size();
    // The one allocation comes before the values are written, so a failed one leaves no plaintext.
    resizeKeptBuffer(out, section + payloadSize(contents));
    uint8_t *at = out.data();
    if (binding) {
        *at++ = signature ? kSignedFlag : 0;
        at = putCodes(at, contents.codes);
    }
    if (signature)
        at = putSection(at, *signature);
    writePayload(contents, at);
    // Format 3 over format 2 over format 1, following what was written.
    version = binding ? kBindingFormatVersion : signature ? kSignedFormatVersion : kUnsignedFormatVersion;
}

std::vector<uint8_t> encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents, uint32_t &version)
{
    std::vector<uint8_t> out;
    encodeFilePayload(signing, contents, version, out);
    return out;
}

int32_t decodeFilePayload(uint32_t version, const uint8_t *data, size_t size, LicenseContents &contents)
{
    // Any other version is refused as damaged.
    switch (version) {
    case kUnsignedFormatVersion:
        return decodePayload(data, size, contents);
    case kSignedFormatVersion: {
        ByteReader in(data, size);
        SignatureSection signature;
        if (!takeSection(in, false, signature))
            return VL_ERR_DAMAGED;
        LicenseContents decoded;
        // The format 2 section has a fixed size, so the values start right after it.
        const int32_t result = decodePayload(data + kSignatureSectionSize, size - kSignatureSectionSize, decoded);
        if (result != VL_OK)
            return result;
        decoded.signature = signature;
        contents = std::move(decoded);
        return VL_OK;
    }
    case kBindingFormatVersion:
        return decodeBindingPayload(data, size, contents);
    default:
        return VL_ERR_DAMAGED;
    }
}

} // namespace vestlock
