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

    bool requested() const { return !keyFile.empty(); }
};

// --sign KEYFILE, --usage-fields LIST and the passphrase's three sources.
std::vector<Option<SigningOptions>> signingOptions();
// --passphrase-stdin, --passphrase-fd N and --passphrase-file PATH alone, for the key commands.
std::vector<Option<SecretChoice>> passphraseOptions();

// What is wrong with the signing options once parsed (--usage-fields or a passphrase source
// without --sign), or empty.
std::string signingOptionsProblem(const SigningOptions &signing);

// "num.2,num.4,date.3" or captions ("Number of Current Users,Last Used Date"), comma-separated;
// a problem in words, or empty with fields filled.
std::string parseUsageFields(const std::string &list, std::vector<SignedField> &fields);

// The issuer key a command signs with: its passphrase read after the license's password (so on
// one stream the password's lines come first), the key opened once for the command's saves and
// closed, its secret wiped, at the end. The session (license_model/license_session.h) signs with
// it and keeps the signing policy.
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

// "char.1", "num.2", "date.3".
std::string signedFieldKey(SignedField field);

// "signed by issuer key 3F2A-91C0; usage fields (not signed): num.2 ..., date.3 ..." or "not signed".
std::string signatureText(const SignatureReport &report);
// {"signer": "3F2A-91C0", "usage": ["num.2", ...]} or null.
std::string signatureJson(const SignatureReport &report);
