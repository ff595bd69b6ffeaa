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

bool readAskedLicense(const Command &command, LicenseValues &contents, SignatureReport *signature)
{
    protectSecrets();
    SecretInput input(command.password, "password");
    SecretBuffer password;
    std::string problem = readPassword(input, "Password: ", password);
    if (problem.empty())
        if (const int32_t code = readLicenseFile(command.file, password.c_str(), contents, signature); code != VL_OK)
            problem = fileProblem(command.file, code);
    if (!problem.empty())
        fail(problem);
    return problem.empty();
}

int changeFile(const Command &command, const std::function<int32_t(int32_t handle)> &change)
{
    protectSecrets();
    SecretInput input(command.password, "password");
    SecretBuffer password;
    if (const auto problem = readPassword(input, "Password: ", password); !problem.empty())
        return fail(problem);
    SigningKey key;
    if (const auto problem = key.open(command); !problem.empty())
        return fail(problem);
    const int32_t code = changeWithRetries(command.file.c_str(), password.c_str(), [&](int32_t handle) {
        return key.changeSigned(handle, [&] { return change(handle); });
    });
    return code == VL_OK ? 0 : fail(fileProblem(command.file, code));
}
