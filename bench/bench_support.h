#pragma once

// What the library benchmarks share: failing loudly, a scratch folder, and the bare key derivation
// their baselines measure.
#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace bench {

inline void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// The benchmark's own folder under the temp folder, named after prefix on the first call and
// removed at exit.
inline const std::filesystem::path &scratchFolder(const char *prefix)
{
    static const struct Folder {
        std::filesystem::path path;
        explicit Folder(const char *prefix)
        {
            std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "_XXXXXX";
            check(mkdtemp(pattern.data()) != nullptr, "cannot make a temporary folder");
            path = pattern;
        }
        ~Folder() { std::filesystem::remove_all(path); }
    } instance(prefix);
    return instance.path;
}

// Argon2id over password at libsodium's INTERACTIVE limits, the library's default strength.
inline void deriveInteractiveKey(const char *password, unsigned char *key, std::size_t size)
{
    const unsigned char salt[crypto_pwhash_SALTBYTES] = {};
    check(crypto_pwhash(key, size, password, std::strlen(password), salt, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) == 0,
          "crypto_pwhash");
}

} // namespace bench
