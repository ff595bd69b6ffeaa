#pragma once

#include "command_support.h"
#include "license_model/license_changes.h"

#include <string_view>

// How the commands read and change a license file: the password asked, the file opened, and a
// change signed with the issuer key when the command names one.

// Opens file with password and reads all it holds, and its signature unless signature is null;
// with a public key text the signature is also checked against it (a verdict that checks nothing,
// such as a malformed key, is left for the caller to tell). The library's code.
int32_t readLicenseFile(const std::string &file, std::string_view password, LicenseValues &contents,
                        SignatureFinding *signature = nullptr, const std::string &publicKey = {});

// Asks for the password and reads every value of file, as readLicenseFile; false, with the error
// reported, when that fails.
bool readAskedLicense(const std::string &file, const SecretChoice &password, LicenseValues &contents,
                      SignatureFinding *signature = nullptr, const std::string &publicKey = {});

// Asks for the password (and with --sign the key's passphrase), then makes changes on the file in
// one save, signed when asked, again on a newer version when another program saved it in between;
// the exit status, with the error reported.
int changeFile(const std::string &file, const SecretChoice &password, const SigningOptions &signing,
               const LicenseChanges &changes);
