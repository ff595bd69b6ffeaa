#pragma once

#include "issuer_key.h"
#include "license_contents.h"
#include "signature_section.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vestlock {

// Format versions of a license file: an unsigned file without computer codes keeps the first
// format byte for byte; a file signed by a 1.2 library keeps the second; a file signed by a 1.3
// library, or one that holds computer codes, is written in the third. Older libraries refuse each
// newer one.
inline constexpr uint32_t kUnsignedFormatVersion = 1;
inline constexpr uint32_t kSignedFormatVersion = 2;
inline constexpr uint32_t kBindingFormatVersion = 3;

// The payload of a format 2 file starts with its signature section, then holds the values exactly
// as an unsigned file's payload does (payload_codec.h):
//   u8 algorithm (1: Ed25519), 32-byte public key, u64 / u32 / u32 usage bits of the character,
//   number and date variables, 64-byte signature
inline constexpr size_t kSignatureSectionSize = 1 + kPublicKeySize + 8 + 4 + 4 + kSignatureSize;

// The payload of a format 3 file, all integers little-endian, then the values as in an unsigned
// file's payload:
//   u8 flags                    bit 0: signed; every other bit 0
//   u32 code count              at most kMaxComputerCodes
//   count x (i32 ID, 16 bytes)  the computer codes in the order they were added: no two alike,
//                               each of an ID in the ID list
//   when signed:
//     u8 algorithm (1: Ed25519), 32-byte public key, u64 / u32 / u32 usage bits as in format 2,
//     u8 product length (0 to 50), the product's bytes (no NUL), u64 serial,
//     i64 signing time (seconds since 1970-01-01 UTC), 64-byte signature
// A file neither signed nor holding codes is not format 3 (it is written as format 1). Like the
// values, the layout is canonical: a payload that decodes encodes back to the same bytes.
inline constexpr size_t kBindingSectionMaxSize = 1 + 4 + kMaxComputerCodes * (4 + kBindingSize) + 1 + kPublicKeySize +
                                                 8 + 4 + 4 + 1 + VL_CHAR_MAX + 8 + 8 + kSignatureSize;

// The issuer key a handle signs with, the usage fields it signs with, and the product, serial and
// time its signatures name (the time that of the last save that signed); a handle without a key
// keeps the signature its file holds (LicenseContents::signature).
struct IssuerSigning {
    std::shared_ptr<const IssuerKey> key;
    UsageFields usage;
    SignedIssue issue;

    // The signature this signing made last and a digest of the bytes it covers, so that the same
    // bytes are not signed twice (a detach right after a save that signed the values): the
    // signature is the key's for those bytes either way.
    struct LastSignature {
        bool made = false;
        PublicKey publicKey{};
        std::array<uint8_t, 32> digest{};
        std::array<uint8_t, kSignatureSize> signature{};
    };
    mutable LastSignature last;
};

// The signing a handle takes on when key is attached to it (vl_keyattach): the usage fields, and
// the product and serial, of the signature the values carry where it holds for key (the product
// and serial only of a 1.3 signature), otherwise the standard usage fields, the key file's default
// product and a new random serial. VL_ERR_RESIGN, with signing unchanged, when the values carry a
// signature that does not hold for key and resign is false.
int32_t attachKey(IssuerSigning &signing, const LicenseContents &contents, std::shared_ptr<const IssuerKey> key,
                  bool resign);

// The time a save that signs now names, in seconds since 1970-01-01 UTC.
int64_t signingTime();

// The bytes signature covers of contents: a context text of its kind (1.2 or 1.3), the usage bits,
// for a 1.3 signature the product (length first), serial, signing time and the computer codes
// (count first), and then the payload of contents with every usage field blank (empty text, 0,
// 0/0/0). The ID list is always in it. signature.signature is not read. The bytes hold values:
// the caller wipes them.
std::vector<uint8_t> signedMessage(const SignatureSection &signature, const LicenseContents &contents);

// The signature the handle's values carry: made now by its key when it has one, otherwise the one
// its file held (none for an unsigned file).
std::optional<SignatureSection> currentSignature(const IssuerSigning &signing, const LicenseContents &contents);

// VL_OK when signature was made by key over contents; VL_ERR_OTHER_KEY or
// VL_ERR_CHANGED_AFTER_SIGNING.
int32_t verifySignature(const SignatureSection &signature, const PublicKey &key, const LicenseContents &contents);

// Whether a handle may change a field: not when its file is signed, it has no key, and the field
// is not a usage field. kind VL_FIELD_IDS stands for the ID list and the computer codes.
bool issuerFieldLocked(const IssuerSigning &signing, const LicenseContents &contents, int32_t kind, int32_t variable);

// The payload of a file holding contents, signed as currentSignature says, and its format version.
// The step of every save that turns values into file bytes.
std::vector<uint8_t> encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents,
                                       uint32_t &version);
// The same into out, which takes the payload's size and keeps its storage where that is large
// enough. May throw std::bad_alloc before anything is written to out.
void encodeFilePayload(const IssuerSigning &signing, const LicenseContents &contents, uint32_t &version,
                       std::vector<uint8_t> &out);

// Reads the payload of a file of the given format version (the header's, already checked).
// VL_OK or VL_ERR_DAMAGED; contents is only written on success.
int32_t decodeFilePayload(uint32_t version, const uint8_t *data, size_t size, LicenseContents &contents);

} // namespace vestlock
