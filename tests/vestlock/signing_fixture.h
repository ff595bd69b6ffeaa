#pragma once

#include "support/license_fixture.h"

#include <vestlock.h>

#include <functional>
#include <string>

namespace vestlock {
struct LicenseContents;
}

inline const char *const kKeyPassphrase = "issuer key passphrase";

// Creates an issuer key file with the weakest key derivation; gives its public key text.
std::string createKey(const std::string &path, const char *passphrase = kKeyPassphrase);

// An open key handle, closed at the end of the scope.
class OpenKey {
public:
    explicit OpenKey(const std::string &path, const char *passphrase = kKeyPassphrase);
    ~OpenKey();
    OpenKey(const OpenKey &) = delete;
    OpenKey &operator=(const OpenKey &) = delete;

    operator int32_t() const { return key_; }
    std::string publicKey() const;
    std::string id() const;

private:
    int32_t key_ = 0;
};

// What someone with the password can do without the issuer key: decrypt the file, change its
// values with change, and seal it again with the same key, keeping the signature it holds.
void resealChanged(const std::string &path, const char *password,
                   const std::function<void(vestlock::LicenseContents &)> &change);

// The same, sealed under newPassword (a fresh salt, the weakest key derivation): a license of one
// product moved under another product's password, changed or not on the way.
void resealUnder(const std::string &path, const char *password, const char *newPassword,
                 const std::function<void(vestlock::LicenseContents &)> &change = {});

// Signs the license's values as a 1.2 library does, with the key in keyPath and the default usage
// fields: a format 2 file whose signature names no product, serial or signing time.
void signAsEarlierLibrary(const std::string &path, const char *password, const std::string &keyPath);

// The serial text and signing time vl_signedissue gives; a failure fails the test.
std::string serialOf(int32_t handle);
int64_t signedAtOf(int32_t handle);

// The format version in a license file's header.
uint32_t formatVersion(const std::string &path);

// vl_verify on a fresh handle of the file.
int32_t verifyFile(const std::string &path, const std::string &publicKey, const char *password = "tulipcab");
