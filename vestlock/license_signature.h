#pragma once

#include "issuer_key.h"
#include "license_contents.h"
#include "signature_section.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vestlock {

// Format versions of a license file: an unsigned file keeps the first format byte for byte; a
// signed one is written in the second, which older libraries refuse as newer.
inline constexpr uint32_t kUnsignedFormatVersion = 1;
inline constexpr uint32_t kSignedFormatVersion = 2;

// The payload of a signed file starts with its signature section, then holds the values exactly as
// an unsigned file's payload does:
//   u8 algorithm (1: Ed25519), 32-byte public key, u64 / u32 / u32 usage bits of the character,
//   number and date variables, 64-byte signature
inline constexpr size_t kSignatureSectionSize = 1 + kPublicKeySize + 8 + 4 + 4 + kSignatureSize;

// The issuer key a handle signs with, and the usage fields it signs with; a handle without one
// keeps the signature its file holds (LicenseContents::signature).
struct IssuerSigning {
    std::shared_ptr<const IssuerKey> key;
    UsageFields usage;
};

// The bytes a signature covers: a context text, the usage bits, and the payload of contents with
// every usage field blank (empty text, 0, 0/0/0). The ID list is always in it.
std::vector<uint8_t> signedMessage(const LicenseContents &contents, const UsageFields &usage);

// The signature the handle's values carry: made now by its key when it has one, otherwise the one
// its file held (none for an unsigned file).
std::optional<SignatureSection> currentSignature(const IssuerSigning &signing, const LicenseContents &contents);

// VL_OK when signature was made by key over contents; VL_ERR_OTHER_KEY or
// VL_ERR_CHANGED_AFTER_SIGNING.
int32_t verifySignature(const SignatureSection &signature, const PublicKey &key, const LicenseContents &contents);

// Whether a handle may change a field: not when its file is signed, it has no key, and the field
// is not a usage field. kind VL_FIELD_IDS stands for the ID list.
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
