#include "portfolio/license_keyring.h"

#include <algorithm>
#include <new>

StoreOutcome LicenseKeyring::load(Portfolio &portfolio)
{
    // The keys are read in the portfolio's order: positions kept from before name other keys.
    m_held.clear();
    m_lastKey = SIZE_MAX;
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
    // Files issued together share one key: the key that opened the last file is tried first, before
    // the file's identity is read, which would read the file once more. A file it does not open
    // is refused for what the file is, or else goes the long way; no other key opens a file it
    // opens, for a file has one password.
    const DerivedKey *tried = nullptr;
    if (m_lastKey < m_keys.size()) {
        tried = &m_keys[m_lastKey];
        const LicenseOutcome opened = session.openWithKey(path, tried->key);
        if (opened.ok()) {
            openedBy = tried->passwordId;
            holdKey(m_lastKey, path);
        }
        if (opened.code != VL_ERR_PASSWORD)
            return opened;
    }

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
        if (key == tried)
            continue;
        const LicenseOutcome opened = session.openWithKey(path, key->key);
        if (opened.code == VL_ERR_PASSWORD)
            continue;
        if (opened.ok()) {
            openedBy = key->passwordId;
            m_lastKey = static_cast<std::size_t>(key - m_keys.data());
            holdKey(m_lastKey, path);
        }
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
            if (session.copyKey(derived.key, derived.identity).ok()) {
                m_keys.push_back(std::move(derived));
                m_lastKey = m_keys.size() - 1;
                holdKey(m_lastKey, path);
            }
        }
        return opened;
    }
    return {VL_ERR_PASSWORD};
}

void LicenseKeyring::holdKey(std::size_t at, const std::string &path)
{
    const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const HeldKey &key) { return key.key == at; });
    if (held != m_held.end()) {
        std::rotate(held, held + 1, m_held.end());
        return;
    }
    // The file the key just opened; should it not open again, or memory be short, the key is
    // merely not held.
    LicenseSession session;
    if (!session.openWithKey(path, m_keys[at].key).ok())
        return;
    try {
        if (m_held.size() == kKeysHeld)
            m_held.erase(m_held.begin());
        m_held.push_back({at, std::move(session)});
    } catch (const std::bad_alloc &) {
    }
}
