#include "license_issuer.h"

#include <vestlock.h>

#include <sodium.h>

#include <cstring>
#include <stdexcept>

LicenseIssuer::LicenseIssuer(int32_t strength, const SigningKey *signer) : m_strength(strength), m_signer(signer)
{
    if (sodium_init() < 0)
        throw std::runtime_error("the crypto library could not be initialised");
    randombytes_buf(m_hashKey.data(), m_hashKey.size());
}

LicenseIssuer::~LicenseIssuer()
{
    for (const KeySource &source : m_sources)
        vl_lfclose(source.handle);
    sodium_memzero(m_hashKey.data(), m_hashKey.size());
}

LicenseIssuer::Tag LicenseIssuer::tagOf(const char *password) const
{
    Tag tag;
    crypto_generichash(tag.data(), tag.size(), reinterpret_cast<const unsigned char *>(password), std::strlen(password),
                       m_hashKey.data(), m_hashKey.size());
    return tag;
}

bool LicenseIssuer::findSource(const Tag &tag, std::list<KeySource>::iterator &source)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        source = m_sources.begin();
        while (source != m_sources.end() && source->tag != tag)
            ++source;
        if (source == m_sources.end()) {
            m_sources.push_front({tag, 0, 1});
            source = m_sources.begin();
            return false;
        }
        if (source->handle != 0) {
            ++source->users;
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
        --source->users;
        return;
    }
    // A handle that is never saved writes nothing; it only holds the key for vl_lfnewfrom.
    int32_t handle = 0;
    const int32_t code = vl_lfnew(path.c_str(), password, m_strength, &handle);
    {
        const std::lock_guard lock(m_mutex);
        if (code == VL_OK) {
            source->handle = handle;
            --source->users;
        } else {
            m_sources.erase(source);
        }
    }
    m_keyReady.notify_all();
}

void LicenseIssuer::dropUnusedBeyondLimit()
{
    auto source = m_sources.end();
    std::size_t kept = m_sources.size();
    while (kept > kKeptKeys && source != m_sources.begin()) {
        --source;
        if (source->users == 0 && source->handle != 0) {
            vl_lfclose(source->handle);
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
        int32_t handle = 0;
        NewLicenseResult result;
        result.code = vl_lfnewfrom(source->handle, path.c_str(), &handle);
        {
            const std::lock_guard lock(m_mutex);
            --source->users;
        }
        if (result.code != VL_OK)
            return result;
        result = fillNewLicense(handle, changes, m_signer, folderSync);
        vl_lfclose(handle);
        return result;
    }

    // The first license of this password: its handle serves the next ones with its key as soon as
    // the key is derived, while this thread goes on to fill and save it.
    int32_t handle = 0;
    NewLicenseResult result;
    result.code = vl_lfnew(path.c_str(), password, m_strength, &handle);
    {
        const std::lock_guard lock(m_mutex);
        if (result.code == VL_OK)
            source->handle = handle;
        else
            m_sources.erase(source); // no key: a waiting thread derives it instead
    }
    m_keyReady.notify_all();
    if (result.code != VL_OK)
        return result;
    result = fillNewLicense(handle, changes, m_signer, folderSync);
    const std::lock_guard lock(m_mutex);
    --source->users;
    dropUnusedBeyondLimit();
    return result;
}
