#pragma once

#include "change_transaction.h"
#include "signing_options.h"

#include <cstdint>
#include <string>
#include <vector>

struct NewLicenseResult {
    int32_t code = VL_OK;               // the library's code, VL_ERR_EXISTS for a name taken meanwhile
    std::vector<InputProblem> problems; // what the new file refused
    std::string systemError;            // a failed rename or folder sync, in words; empty otherwise

    bool ok() const { return code == VL_OK && problems.empty() && systemError.empty(); }
};

// Creates the license file path filled with changes, complete or not at all. It is made and filled
// under a hidden name in the same folder (".NAME.PID-RANDOM.issuing") with one key derivation and one
// save, and only then given its name, by a rename that never replaces an existing file. After any
// failure the hidden file is removed; a process killed midway leaves at most that hidden file,
// never a half-filled license under the real name. With a signer, that one save is signed.
NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const SigningKey *signer = nullptr);
