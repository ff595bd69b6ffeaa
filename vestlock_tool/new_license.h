#pragma once

#include "license_model/license_changes.h"
#include "license_model/license_session.h"

#include <cstdint>
#include <string>
#include <vector>

struct NewLicenseResult {
    int32_t code = VL_OK;               // the library's code, VL_ERR_EXISTS for a name taken meanwhile
    std::vector<InputProblem> problems; // what the new file refused

    bool ok() const { return code == VL_OK && problems.empty(); }
};

// Creates the license file path filled with changes, complete or not at all: one key derivation
// and one save, which creates the file under its name, never replacing one. Until then nothing is
// on disk; a process killed midway leaves no file under the name, at most a hidden temp file that
// the next save in that folder removes. With a signer, that one save is signed.
NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const Signer *signer = nullptr);

// Fills the new license of session and saves it, signed when there is a signer; the save creates
// its file.
NewLicenseResult fillNewLicense(LicenseSession &session, const LicenseChanges &changes, const Signer *signer,
                                FolderSync folderSync = FolderSync::BeforeReturn);
