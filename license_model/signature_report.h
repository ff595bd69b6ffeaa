#pragma once

#include "license_model/field_catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// What a license's signature says, as the window and the tool both read it: who signed, which
// fields are left out, and whether it holds for an issuer's public key.

// A field by the library's kind (VL_FIELD_CHAR, VL_FIELD_NUM, VL_FIELD_DATE) and 1-based number.
struct SignedField {
    int32_t kind = 0;
    int32_t variable = 0;

    bool operator==(const SignedField &) const = default;
};

// Every field a signature may leave out, characters first, each kind in variable order: all but
// number 8, which goes with the ID list.
const std::vector<SignedField> &choosableFields();

// Who signed a license, which fields its signature leaves out, and what it names, read without
// the issuer key. It does not say the signature holds; checkSignature does.
struct SignatureReport {
    bool isSigned = false;
    std::string signer;             // the key ID, "3F2A-91C0"
    std::vector<SignedField> usage; // the usage fields, in the order of choosableFields
    // What a signature of the 1.3 library names; a 1.2 signature names none of it (earlierVersion).
    bool earlierVersion = false;
    std::string product;  // empty when it names none
    std::string serial;   // "3F2A-91C0-7B1E-04D5"
    int64_t signedAt = 0; // seconds since 1970-01-01 UTC

    bool operator==(const SignatureReport &) const = default;
};

// What a signature names besides its signer, one line each, in the words the tool prints and the
// window shows: "product: Quill Writer" ("product: none"), "serial: 3F2A-91C0-7B1E-04D5", "signed
// at: 2026-03-01T10:00:00Z" (UTC); for a 1.2 signature the line that says it names none of them;
// nothing for an unsigned license.
std::string signedIssueLines(const SignatureReport &report);
// "product: ..." as signedIssueLines writes it.
std::string productLine(const SignatureReport &report);
// A signing time as ISO 8601 UTC, "2026-03-01T10:00:00Z".
std::string utcTimeText(int64_t seconds);

// The signature of the license open on handle. VL_OK, also for an unsigned license; otherwise the
// library's error, with report left empty.
int32_t readSignature(int32_t handle, SignatureReport &report);

// True for a field that the signature of the license open on handle leaves out: a usage field,
// which the protected program updates as it runs. False for an issuer's field, for an unsigned
// license, for handle 0 and for kind None.
bool isUsageField(int32_t handle, FieldKind kind, int32_t variable);

enum class SignatureState {
    NoFile,      // no license file is open (handle 0)
    NotSigned,   // anyone who knows the password may change every value
    Signed,      // signed by the key checked against, no issuer's field changed since
    Unchecked,   // signed, but not checked: no public key given, or one the library refuses
    OtherKey,    // signed by another issuer key than the one checked against
    ChangedAfter // signed by the key checked against, but an issuer's field was changed since
};

// What vl_verify's result says: Signed, NotSigned, OtherKey or ChangedAfter, and Unchecked for a
// result that checked nothing (a malformed public key, a failed read).
SignatureState verdictState(int32_t verdict);

struct SignatureCheck {
    SignatureState state = SignatureState::NoFile;
    std::string signer; // the ID of the key that signed the license, when it is signed

    bool operator==(const SignatureCheck &) const = default;
};

// The signature of the license open on handle (0 for none) checked against an issuer's public key
// text (empty for none: a signed license is then Unchecked).
SignatureCheck checkSignature(int32_t handle, const std::string &publicKey);

// "3F2A-91C0" out of a public key text "VLK1:3F2A-91C0:...", or empty for a text without one.
std::string keyIdOf(const std::string &publicKey);
