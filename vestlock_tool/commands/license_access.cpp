/*
 * Reads and changes license files for the commands. readLicenseFile opens a LicenseSession, reads
 * its values, then runs an optional ReadMore callback on the same open session; readAskedLicense
 * first obtains the password. changeFile reads the password, opens the signing key, opens the file
 * and applies the changes signed by the key's signer, in that order.
 */
#include "license_access.h"

ReadMore signatureReader(SignatureFinding &finding, const std::string &publicKey, const std::string &product)
{
    // finding is captured by reference, so it must outlive the returned function; publicKey and
    // product are captured by value.
    return [&finding, publicKey, product](const LicenseSession &session) {
        // Reset first, so a previous call's result never lingers in finding.
        finding = {};
        const int32_t code = session.signature(finding.report).code;
        // Verification runs only when the signature was read and a key was given; otherwise
        // checked stays false.
        if (code == VL_OK && !publicKey.empty()) {
            finding.checked = true;
            finding.verdict = product.empty() ? session.verify(publicKey) : session.verify(publicKey, product);
            finding.key = keyIdOf(publicKey);
            finding.product = product;
        }
        return code;
    };
}

int32_t readLicenseFile(const std::string &file, std::string_view password, LicenseValues &contents,
                        const ReadMore &more)
{
    LicenseSession session;
    LicenseOutcome outcome = session.open(file, password);
    if (outcome.ok())
        outcome = session.values(contents);
    // more runs only after the values were read, and its code replaces the outcome's code.
    if (outcome.ok() && more)
        outcome.code = more(session);
    return outcome.code;
}

bool readAskedLicense(const std::string &file, const SecretChoice &password, LicenseValues &contents,
                      const ReadMore &more)
{
    protectSecrets();
    SecretInput input(password.source, "password");
    SecretBuffer secret;
    std::string problem = readPassword(input, "Password: ", secret);
    // The file is read only when a password was obtained.
    if (problem.empty())
        if (const int32_t code = readLicenseFile(file, secret.view(), contents, more); code != VL_OK)
            problem = fileProblem(file, code);
    if (!problem.empty())
        fail(problem);
    return problem.empty();
}

int changeFile(const std::string &file, const SecretChoice &password, const SigningOptions &signing,
               const LicenseChanges &changes)
{
    protectSecrets();
    SecretInput input(password.source, "password");
    SecretBuffer secret;
    if (const auto problem = readPassword(input, "Password: ", secret); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(signing); !problem.empty())
        return fail(problem);
    LicenseSession session;
    int32_t code = session.open(file, secret.view()).code;
    // The password is cleared once the file is open, before the changes are applied.
    secret.clear();
    if (code == VL_OK)
        code = session.apply(changes, key.signer()).firstFailure;
    // Returns 0 on success, or the status that fail gives.
    return code == VL_OK ? 0 : fail(fileProblem(file, code));
}
