/*
 * Makes license files from many threads while deriving each password's key only once. Passwords
 * are recognised by a keyed hash tag, and every tag has an entry in a list guarded by one mutex.
 * The first thread to meet a tag gets a closed entry, derives the key with createUnsaved, stores
 * the session and wakes all waiters. Later threads with that tag wait on the condition variable
 * until the session is open, then copy its key with createFrom. An entry's users count pins it
 * while threads use it, and dropUnusedBeyondLimit trims only unpinned, open entries from the least
 * recently used end.
 */
#include "license_issuer.h"

#include <sodium.h>

#include <cstring>
#include <stdexcept>

LicenseIssuer::LicenseIssuer(int32_t strength, const SigningKey *key) : m_strength(strength), m_key(key)
{
    if (sodium_init() < 0)
        throw std::runtime_error("the crypto library could not be initialised");
    // A fresh random key per issuer, so the tags of two issuers never match and a tag cannot be
    // compared with a plain hash of the password.
    randombytes_buf(m_hashKey.data(), m_hashKey.size());
}

LicenseIssuer::~LicenseIssuer()
{
    sodium_memzero(m_hashKey.data(), m_hashKey.size());
}

LicenseIssuer::Tag LicenseIssuer::tagOf(const char *password) const
{
    Tag tag;
    // The password must be NUL-terminated, since its length comes from strlen.
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(password), std::strlen(password),
                       m_hashKey.data(), m_hashKey.size());
    return tag;
}

bool LicenseIssuer::findSource(const Tag &tag, std::list<KeySource>::iterator &source)
{
    std::unique_lock lock(m_mutex);
    // The search is repeated after each wake-up: a deriving thread that failed has erased the
    // entry, and then this thread inserts a new one and derives the key itself.
    for (;;) {
        source = m_sources.begin();
        while (source != m_sources.end() && source->tag != tag)
            ++source;
        if (source == m_sources.end()) {
            // users starts at 1 for the caller, who must either store an open session in the entry
            // or erase it. Otherwise waiters on this tag sleep forever.
            m_sources.push_front({tag, LicenseSession(), 1});
            source = m_sources.begin();
            return false;
        }
        if (source->session.isOpen()) {
            ++source->users;
            // Moving the entry to the front keeps the list ordered by recent use. splice leaves
            // the iterator valid.
            m_sources.splice(m_sources.begin(), m_sources, source);
            return true;
        }
        // Another thread derives this password's key; waiting costs less than deriving it too.
        m_keyReady.wait(lock);
    }
}

void LicenseIssuer::prepare(const std::string &path, const char *password)
{
    std::list<KeySource>::iterator source;
    if (findSource(tagOf(password), source)) {
        const std::lock_guard lock(m_mutex);
        // The key is already there, so the claim taken by findSource is given back at once.
        --source->users;
        return;
    }
    // A license that is never saved writes nothing; it only holds the key for the next ones.
    LicenseSession session;
    const LicenseOutcome made = session.createUnsaved(path, password, m_strength);
    {
        const std::lock_guard lock(m_mutex);
        if (made.ok()) {
            source->session = std::move(session);
            --source->users;
        } else {
            m_sources.erase(source);
        }
    }
    // Notified after the lock is released, whether the key was stored or the entry erased.
    m_keyReady.notify_all();
}

void LicenseIssuer::dropUnusedBeyondLimit()
{
    auto source = m_sources.end();
    std::size_t kept = m_sources.size();
    // Walks from the least recently used end and skips entries in use or still being derived. It
    // can therefore stop at the front while still over the limit. With 66 entries whose two oldest
    // are idle, exactly those two go.
    while (kept > kKeptKeys && source != m_sources.begin()) {
        --source;
        if (source->users == 0 && source->session.isOpen()) {
            source = m_sources.erase(source);
            --kept;
        }
    }
}

NewLicenseResult LicenseIssuer::create(const std::string &path, const char *password, const LicenseChanges &changes,
                                       FolderSync folderSync)
{
    const Tag tag = tagOf(password);
    std::list<KeySource>::iterator source;
    if (findSource(tag, source)) {
        LicenseSession session;
        NewLicenseResult result;
        // The entry cannot be erased during this copy, because dropUnusedBeyondLimit only removes
        // entries whose users count is 0.
        result.code = session.createFrom(source->session, path).code;
        {
            const std::lock_guard lock(m_mutex);
            --source->users;
        }
        if (result.code != VL_OK)
            return result;
        return fillNewLicense(session, changes, signer(), folderSync);
    }

    // The first license of this password: its session serves the next ones with its key as soon as
    // the key is derived, while this thread goes on to fill and save it.
    LicenseSession session;
    NewLicenseResult result;
    result.code = session.createUnsaved(path, password, m_strength).code;
    {
        const std::lock_guard lock(m_mutex);
        if (result.code == VL_OK)
            source->session = std::move(session);
        else
            m_sources.erase(source); // no key: a waiting thread derives it instead
    }
    m_keyReady.notify_all();
    if (result.code != VL_OK)
        return result;
    // The entry is read outside the lock. The claim taken in findSource is still held, which keeps
    // the entry in the list until it is released below.
    result = fillNewLicense(source->session, changes, signer(), folderSync);
    const std::lock_guard lock(m_mutex);
    --source->users;
    // Trimming happens only here, after the license that introduced a new key, so the list grows
    // past kKeptKeys only while entries are in use or being derived.
    dropUnusedBeyondLimit();
    return result;
}
