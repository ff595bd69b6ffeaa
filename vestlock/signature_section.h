#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vestlock {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

using PublicKey = std::array<uint8_t, kPublicKeySize>;

// The usage fields of a signed license: the fields the protected program updates as it runs, left
// out of the signature. One bit per variable, bit 0 for variable 1. The computer ID list and number
// variable 8 (its length) are never usage fields.
struct UsageFields {
    uint64_t chars = 0;
    uint32_t nums = 0;
    uint32_t dates = 0;

    // "Expiration Count", "Number of Current Users", "Number of Used Installations" (numbers 2, 4,
    // 6), "Last Used Date" and "Last Used Time" (dates 3 and 4).
    static UsageFields standard();

    // kind is VL_FIELD_CHAR, VL_FIELD_NUM or VL_FIELD_DATE, variable within its range.
    bool contains(int32_t kind, int32_t variable) const;
    void set(int32_t kind, int32_t variable, bool usage);
    // Whether no bit lies outside the variables of its kind, and number 8 is not among them.
    bool valid() const;

    bool operator==(const UsageFields &) const = default;
};

// What a signature made by a 1.3 library names besides the values: the product (0 to 50 bytes, no
// NUL; empty for none), the license's serial, and the time of signing in seconds since 1970 UTC.
struct SignedIssue {
    std::string product;
    uint64_t serial = 0;
    int64_t signedAt = 0;

    bool operator==(const SignedIssue &) const = default;
};

// What a signed license file holds besides its values: the signing key, the usage fields chosen
// when it was signed, what a 1.3 signature names (none for a 1.2 signature), and the Ed25519
// signature over the issuer's fields.
struct SignatureSection {
    PublicKey publicKey{};
    UsageFields usage;
    std::optional<SignedIssue> issue;
    std::array<uint8_t, kSignatureSize> signature{};

    bool operator==(const SignatureSection &) const = default;
};

} // namespace vestlock
