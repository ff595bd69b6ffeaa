#pragma once

#include "license_model/license_session.h"
#include "license_model/secret_buffer.h"
#include "license_model/signature_report.h"
#include "option_parser.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Signing with an issuer key, for every command that writes a license: the options, the key kept
// open for the command's saves, and a license's signature (license_model/signature_report.h) in
// the tool's words.

// How a command that writes a license signs it.
struct SigningOptions {
    std::string keyFile; // empty: the license is written without an issuer key
    SecretChoice passphrase;
    std::vector<SignedField> usageFields; // the fields left out of the signature
    bool usageFieldsGiven = false;        // false: the library's default set, or the file's own
    std::string product;                  // the product the signature names; empty: the library's choice

    bool requested() const { return !keyFile.empty(); }
};

// --sign KEYFILE, --usage-fields LIST, --product NAME and the passphrase's three sources.
std::vector<Option<SigningOptions>> signingOptions();
// --product NAME: a product's name as a signature names it, 1 to 50 bytes of UTF-8.
Option<std::string> productOption(const std::string &help);
// --passphrase-stdin, --passphrase-fd N and --passphrase-file PATH alone, for the key commands.
std::vector<Option<SecretChoice>> passphraseOptions();

// What is wrong with the signing options once parsed (--usage-fields, --product or a passphrase
// source without --sign), or empty.
std::string signingOptionsProblem(const SigningOptions &signing);

// "num.2,num.4,date.3" or captions ("Number of Current Users,Last Used Date"), comma-separated;
// a problem in words, or empty with fields filled.
std::string parseUsageFields(const std::string &list, std::vector<SignedField> &fields);

// The issuer key a command signs with: its passphrase read after the license's password (so on
// one stream the password's lines come first), the key opened once for the command's saves and
// closed, its secret wiped, at the end. The session (license_model/license_session.h) signs with
// it, naming the command's product, under the library's signing policy.
class SigningKey {
public:
    SigningKey() = default;
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // Reads the passphrase and opens the key file; nothing without --sign. A problem in words, or
    // empty.
    std::string open(const SigningOptions &signing);
    // open in two steps, so that the key derivation can run beside other work: the passphrase,
    // read where open reads it, then the key file opened with it (the passphrase wiped).
    std::string readPassphrase(const SigningOptions &signing);
    std::string openWithPassphrase(const SigningOptions &signing);
    // What a dry run can tell without the passphrase: that the key file is there and readable. A
    // problem in words, or empty (also without --sign).
    static std::string checkKeyFile(const SigningOptions &signing);
    // Who signs the saves, with the command's usage fields; null without --sign.
    const Signer *signer() const { return m_signer ? &*m_signer : nullptr; }

private:
    IssuerKey m_key;
    SecretBuffer m_passphrase;
    std::optional<Signer> m_signer;
};

// --public-key TEXT|@FILE: the issuer's public key text, or a file whose first line holds it.
Option<std::string> publicKeyOption(const std::string &help, bool required = false);
// The public key text the option gives; a problem in words (the file could not be read), or empty.
std::string readPublicKey(const std::string &given, std::string &text);
// What a message names the public key by: the file it was read from, or --public-key.
std::string publicKeySource(const std::string &given);

// A license's signature as read, and what checking it against an issuer's public key found.
struct SignatureFinding {
    SignatureReport report;
    bool checked = false;                // a public key was given
    int32_t verdict = VL_ERR_NOT_SIGNED; // what the check gave, when checked
    std::string key;                     // the ID of the key it was checked against
    std::string product;                 // the product it was checked for; empty: any

};

// What the check found in one word, as verify --json puts it: "good", "not signed", "other key",
// "changed after signing", "other product", "earlier version" (a 1.2 signature, which names no
// product); "not checked" without a check; empty for a verdict that checked nothing (a malformed
// public key).
std::string checkResult(const SignatureFinding &finding);
// What the check found in words: "signed by issuer key 3F2A-91C0 and unchanged since", "signed by
// another issuer key, ..."; empty where checkResult is.
std::string checkReason(const SignatureFinding &finding);

// "char.1", "num.2", "date.3".
std::string signedFieldKey(SignedField field);

// "signed by issuer key 3F2A-91C0, not checked; usage fields (not signed): num.2 ..., date.3 ..."
// (what the file claims), with a check what it found in checkReason's words, or "not signed".
std::string signatureText(const SignatureFinding &finding);
// {"signer": "3F2A-91C0", "usage": ["num.2", ...], "product", "serial", "signed_at"} (each of the
// last three null where the signature names none) or null; withCheck adds "check": checkResult.
std::string signatureJson(const SignatureFinding &finding, bool withCheck = false);
