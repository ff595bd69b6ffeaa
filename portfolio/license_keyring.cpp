#include "portfolio/license_keyring.h"

#include <algorithm>

StoreOutcome LicenseKeyring::load(Portfolio &portfolio)
{
    if (auto read = portfolio.passwords(m_passwords); !read.ok())
        return read;
    return portfolio.derivedKeys(m_keys);
}

StoreOutcome LicenseKeyring::keep(Portfolio &portfolio) const
{
    for (const auto &key : m_keys)
        if (auto added = portfolio.addDerivedKey(key); !added.ok())
            return added;
    return StoreOutcome::success();
}

LicenseOutcome LicenseKeyring::open(LicenseSession &session, const std::string &path, int64_t preferred,
                                    int64_t &openedBy)
{
    std::string identity;
    if (const LicenseOutcome read = LicenseSession::keyIdentity(path, identity); !read.ok())
        return read;
    const auto preferredFirst = [&](int64_t a, int64_t b) { return (a == preferred) > (b == preferred); };

    std::vector<const DerivedKey *> keys;
    for (const auto &key : m_keys)
        if (key.identity == identity)
            keys.push_back(&key);
    std::stable_sort(keys.begin(), keys.end(), [&](const DerivedKey *a, const DerivedKey *b) {
        return preferredFirst(a->passwordId, b->passwordId);
    });
    for (const DerivedKey *key : keys) {
        const LicenseOutcome opened = session.openWithKey(path, key->key);
        if (opened.code == VL_ERR_PASSWORD)
            continue;
        if (opened.ok())
            openedBy = key->passwordId;
        return opened;
    }

    std::vector<const KnownPassword *> passwords;
    for (const auto &known : m_passwords)
        if (std::none_of(keys.begin(), keys.end(), [&](const DerivedKey *key) { return key->passwordId == known.id; }))
            passwords.push_back(&known);
    std::stable_sort(passwords.begin(), passwords.end(),
                     [&](const KnownPassword *a, const KnownPassword *b) { return preferredFirst(a->id, b->id); });
    for (const KnownPassword *known : passwords) {
        ++m_derivations;
        const LicenseOutcome opened = session.open(path, known->secret.view());
        if (opened.code == VL_ERR_PASSWORD)
            continue;
        if (opened.ok()) {
            openedBy = known->id;
            DerivedKey derived{{}, known->id, SecretBuffer()};
            if (session.copyKey(derived.key, derived.identity).ok())
                m_keys.push_back(std::move(derived));
        }
        return opened;
    }
    return {VL_ERR_PASSWORD};
}
