#pragma once

#include "license_model/license_session.h"
#include "portfolio/portfolio_store.h"

#include <cstdint>
#include <string>
#include <vector>

// The secrets a portfolio opens licenses with: the known passwords and the keys derived from them,
// one per password and key identity (salt and strength). Licenses issued together share their
// identity, so a key derived for one opens the others without a derivation of their own.
class LicenseKeyring {
public:
    StoreOutcome load(Portfolio &portfolio);
    // Stores the keys derived since, sealed with the rest of the portfolio.
    StoreOutcome keep(Portfolio &portfolio) const;

    // Opens path in session with a known key, or else a known password, those of the password
    // preferred first; openedBy receives the password's id. VL_OK, VL_ERR_PASSWORD when nothing
    // known opens it, or the library's refusal of the file.
    LicenseOutcome open(LicenseSession &session, const std::string &path, int64_t preferred, int64_t &openedBy);

    bool hasPasswords() const { return !m_passwords.empty(); }
    int64_t newestPasswordId() const { return m_passwords.empty() ? 0 : m_passwords.back().id; }
    // How many key derivations open has made.
    int derivations() const { return m_derivations; }

private:
    // Keeps a file that key at opens open, as long as the keyring or until newer keys take its
    // place: while one handle holds a key, the library shares its guarded copy with every file
    // opened with that key after it, instead of making and protecting one for each.
    void holdKey(std::size_t at, const std::string &path);

    struct HeldKey {
        std::size_t key;
        LicenseSession session;
    };
    static constexpr std::size_t kKeysHeld = 4;

    std::vector<KnownPassword> m_passwords;
    std::vector<DerivedKey> m_keys;
    std::vector<HeldKey> m_held;      // the keys last used, the least recently used first
    std::size_t m_lastKey = SIZE_MAX; // the key that opened the last file, if any
    int m_derivations = 0;
};
