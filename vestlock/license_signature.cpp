#include "license_signature.h"

#include "payload_codec.h"
#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace vestlock {

namespace {

constexpr char kContext[] = "vestlock signed license 1";
constexpr uint8_t kEd25519 = 1;

uint64_t bitOf(int32_t variable)
{
    return uint64_t{1} << (variable - 1);
}

void putLittleEndian(std::vector<uint8_t> &out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t takeLittleEndian(const uint8_t *&in, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint64_t{in[i]} << (8 * i);
    in += bytes;
    return value;
}

void putUsage(std::vector<uint8_t> &out, const UsageFields &usage)
{
    putLittleEndian(out, usage.chars, 8);
    putLittleEndian(out, usage.nums, 4);
    putLittleEndian(out, usage.dates, 4);
}

SignatureSection signContents(const IssuerKey &key, const UsageFields &usage, const LicenseContents &contents)
{
    std::vector<uint8_t> message = signedMessage(contents, usage);
    SignatureSection made;
    made.publicKey = key.publicKey();
    made.usage = usage;
    made.signature = key.sign(message.data(), message.size());
    sodium_memzero(message.data(), message.size()); // the values, as a save wipes its plaintext
    return made;
}

} // namespace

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

bool UsageFields::valid() const
{
    return (chars >> VL_CHAR_VARIABLES) == 0 && (uint64_t{nums} >> VL_NUM_VARIABLES) == 0 &&
           (dates >> VL_DATE_VARIABLES) == 0 && !contains(VL_FIELD_NUM, VL_NUM_COMPUTER_COUNT);
}

std::vector<uint8_t> signedMessage(const LicenseContents &contents, const UsageFields &usage)
{
    LicenseContents issuerFields = contents;
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable) {
        if (usage.contains(VL_FIELD_CHAR, variable))
            issuerFields.chars[variable - 1].clear();
    }
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable) {
        if (usage.contains(VL_FIELD_NUM, variable))
            issuerFields.nums[variable - 1] = 0;
    }
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        if (usage.contains(VL_FIELD_DATE, variable))
            issuerFields.dates[variable - 1] = {0, 0, 0};
    }
    std::vector<uint8_t> message(kContext, kContext + sizeof kContext);
    putUsage(message, usage);
    const std::vector<uint8_t> payload = encodePayload(issuerFields);
    message.insert(message.end(), payload.begin(), payload.end());
    return message;
}

std::optional<SignatureSection> currentSignature(const IssuerSigning &signing, const LicenseContents &contents)
{
    if (signing.key)
        return signContents(*signing.key, signing.usage, contents);
    return contents.signature;
}

int32_t verifySignature(const SignatureSection &signature, const PublicKey &key, const LicenseContents &contents)
{
    if (signature.publicKey != key)
        return VL_ERR_OTHER_KEY;
    std::vector<uint8_t> message = signedMessage(contents, signature.usage);
    const bool intact =
        crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.data()) == 0;
    sodium_memzero(message.data(), message.size());
    return intact ? VL_OK : VL_ERR_CHANGED_AFTER_SIGNING;
}

bool issuerFieldLocked(const IssuerSigning &signing, const LicenseContents &contents, int32_t kind, int32_t variable)
{
    return !signing.key && contents.signature && !contents.signature->usage.contains(kind, variable);
}

void encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents, uint32_t &version,
                       std::vector<uint8_t> &out)
{
    const std::optional<SignatureSection> signature = currentSignature(signing, contents);
    std::vector<uint8_t> section;
    if (signature) {
        section.reserve(kSignatureSectionSize);
        section.push_back(kEd25519);
        section.insert(section.end(), signature->publicKey.begin(), signature->publicKey.end());
        putUsage(section, signature->usage);
        section.insert(section.end(), signature->signature.begin(), signature->signature.end());
    }
    // Every allocation comes before the values are written, so a failed one leaves no plaintext.
    const size_t size = section.size() + payloadSize(contents);
    resizeKeptBuffer(out, size);
    std::copy(section.begin(), section.end(), out.begin());
    writePayload(contents, out.data() + section.size());
    version = signature ? kSignedFormatVersion : kUnsignedFormatVersion;
}

std::vector<uint8_t> encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents, uint32_t &version)
{
    std::vector<uint8_t> out;
    encodeFilePayload(signing, contents, version, out);
    return out;
}

int32_t decodeFilePayload(uint32_t version, const uint8_t *data, size_t size, LicenseContents &contents)
{
    if (version == kUnsignedFormatVersion)
        return decodePayload(data, size, contents);
    if (size < kSignatureSectionSize || data[0] != kEd25519)
        return VL_ERR_DAMAGED;
    SignatureSection signature;
    const uint8_t *in = data + 1;
    std::memcpy(signature.publicKey.data(), in, kPublicKeySize);
    in += kPublicKeySize;
    signature.usage.chars = takeLittleEndian(in, 8);
    signature.usage.nums = static_cast<uint32_t>(takeLittleEndian(in, 4));
    signature.usage.dates = static_cast<uint32_t>(takeLittleEndian(in, 4));
    std::memcpy(signature.signature.data(), in, kSignatureSize);
    if (!signature.usage.valid())
        return VL_ERR_DAMAGED;
    LicenseContents decoded;
    const int32_t result = decodePayload(data + kSignatureSectionSize, size - kSignatureSectionSize, decoded);
    if (result != VL_OK)
        return result;
    decoded.signature = signature;
    contents = std::move(decoded);
    return VL_OK;
}

} // namespace vestlock
