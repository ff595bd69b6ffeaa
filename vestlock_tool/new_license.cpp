#include "new_license.h"

#include "signing_options.h"

#include <vestlock.h>

NewLicenseResult fillNewLicense(int32_t handle, const LicenseChanges &changes, const SigningKey *signer,
                                FolderSync folderSync)
{
    ApplyResult applied;
    applied.code = signer ? signer->attach(handle) : VL_OK;
    if (applied.code == VL_OK)
        applied = applyChanges(handle, changes, folderSync);
    NewLicenseResult result;
    result.code = applied.code;
    result.problems = std::move(applied.problems);
    return result;
}

NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const SigningKey *signer)
{
    int32_t handle = 0;
    NewLicenseResult result;
    result.code = vl_lfnew(path.c_str(), password, strength, &handle);
    if (result.code != VL_OK)
        return result;
    result = fillNewLicense(handle, changes, signer);
    vl_lfclose(handle);
    return result;
}
