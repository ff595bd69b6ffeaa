/*
 * createLicense opens an unsaved session for the path, password and strength, and returns at once
 * on its error code. Otherwise it hands the session to fillNewLicense, which applies the changes
 * and copies the apply result's code and problems into a NewLicenseResult.
 */
#include "new_license.h"

NewLicenseResult fillNewLicense(LicenseSession &session, const LicenseChanges &changes, const Signer *signer,
                                FolderSync folderSync)
{
    ApplyResult applied = session.apply(changes, signer, folderSync);
    NewLicenseResult result;
    result.code = applied.code;
    result.problems = std::move(applied.problems);
    return result;
}

NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const Signer *signer)
{
    LicenseSession session;
    NewLicenseResult result;
    result.code = session.createUnsaved(path, password, strength).code;
    if (result.code != VL_OK)
        return result;
    return fillNewLicense(session, changes, signer);
}
