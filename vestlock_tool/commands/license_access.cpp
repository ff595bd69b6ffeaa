#include "license_access.h"

#include "vestlock_tool/save_retry.h"

#include <vestlock.h>

int32_t readLicenseFile(const std::string &file, const char *password, LicenseValues &contents,
                        SignatureReport *signature)
{
    int32_t handle = 0;
    int32_t code = vl_lfopen(file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
    if (code != VL_OK)
        return code;
    code = readLicenseValues(handle, true, contents);
    if (code == VL_OK && signature)
        code = readSignature(handle, *signature);
    vl_lfclose(handle);
    return code;
}

bool readAskedLicense(const std::string &file, const SecretChoice &password, LicenseValues &contents,
                      SignatureReport *signature)
{
    protectSecrets();
    SecretInput input(password.source, "password");
    SecretBuffer secret;
    std::string problem = readPassword(input, "Password: ", secret);
    if (problem.empty())
        if (const int32_t code = readLicenseFile(file, secret.c_str(), contents, signature); code != VL_OK)
            problem = fileProblem(file, code);
    if (!problem.empty())
        fail(problem);
    return problem.empty();
}

int changeFile(const std::string &file, const SecretChoice &password, const SigningOptions &signing,
               const std::function<int32_t(int32_t handle)> &change)
{
    protectSecrets();
    SecretInput input(password.source, "password");
    SecretBuffer secret;
    if (const auto problem = readPassword(input, "Password: ", secret); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(signing); !problem.empty())
        return fail(problem);
    const int32_t code = changeWithRetries(file.c_str(), secret.c_str(), [&](int32_t handle) {
        return key.changeSigned(handle, [&] { return change(handle); });
    });
    return code == VL_OK ? 0 : fail(fileProblem(file, code));
}
