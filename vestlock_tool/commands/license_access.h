#pragma once

#include "command_support.h"
#include "license_model/license_changes.h"

#include <functional>
#include <string_view>

// How the commands read and change a license file: the password asked, the file opened, and a
// change signed with the issuer key when the command names one.

// What a command reads of an open license besides its values; the library's code.
using ReadMore = std::function<int32_t(const LicenseSession &session)>;

// Reads the signature into finding and, with a public key text, checks it against that key (for
// product too unless it is empty). A verdict that checks nothing, such as a malformed key, is left
// in finding for the caller to tell.
ReadMore signatureReader(SignatureFinding &finding, const std::string &publicKey = {}, const std::string &product = {});

// Opens file with password and reads all it holds, then what more reads; the library's code.
int32_t readLicenseFile(const std::string &file, std::string_view password, LicenseValues &contents,
                        const ReadMore &more = {});

// Asks for the password and reads file as readLicenseFile does; false, with the error reported,
// when that fails.
bool readAskedLicense(const std::string &file, const SecretChoice &password, LicenseValues &contents,
                      const ReadMore &more = {});

// Asks for the password (and with --sign the key's passphrase), then makes changes on the file in
// one save, signed when asked, again on a newer version when another program saved it in between;
// the exit status, with the error reported.
int changeFile(const std::string &file, const SecretChoice &password, const SigningOptions &signing,
               const LicenseChanges &changes);
