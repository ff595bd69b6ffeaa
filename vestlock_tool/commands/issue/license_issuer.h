#pragma once

#include "vestlock_tool/new_license.h"
#include "vestlock_tool/signing_options.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

// Creates license files as createLicense does, from several threads at once, with one key
// derivation per password rather than per file: a file whose password an earlier one had gets
// that file's key and salt (LicenseSession::createFrom). The passwords themselves are not kept, only a keyed
// hash of each to recognise them. The keys of the most recently used passwords stay at hand
// (kKeptKeys of them); a password seen again after more others than that is derived again. With a
// signer, every file is signed by it.
class LicenseIssuer {
public:
    static constexpr std::size_t kKeptKeys = 64;

    explicit LicenseIssuer(int32_t strength, const SigningKey *key = nullptr);
    ~LicenseIssuer();
    LicenseIssuer(const LicenseIssuer &) = delete;
    LicenseIssuer &operator=(const LicenseIssuer &) = delete;

    // With FolderSync::ByCaller the new name is durable only after the caller's syncFolder of its
    // folder, which one call does for many files.
    NewLicenseResult create(const std::string &path, const char *password, const LicenseChanges &changes,
                            FolderSync folderSync = FolderSync::BeforeReturn);
    // Derives password's key ahead of the first create that needs it, for a file to be made at
    // path (which stays unwritten here). Best effort: when that fails, create derives it.
    void prepare(const std::string &path, const char *password);

private:
    using Tag = std::array<unsigned char, 32>;

    // A license made with a password, whose key serves the next ones.
    struct KeySource {
        Tag tag;
        LicenseSession session; // closed while its first license is still being made
        int users = 0;          // threads making a license from it now
    };

    Tag tagOf(const char *password) const;
    // The key source for tag, waiting while another thread derives its key. With none, makes one
    // for the caller to derive (its session stays closed) and returns false.
    bool findSource(const Tag &tag, std::list<KeySource>::iterator &source);
    void dropUnusedBeyondLimit();
    const Signer *signer() const { return m_key ? m_key->signer() : nullptr; }

    int32_t m_strength;
    const SigningKey *m_key; // signs every file once it is open
    std::array<unsigned char, 32> m_hashKey;
    std::mutex m_mutex;
    std::condition_variable m_keyReady;
    std::list<KeySource> m_sources; // most recently used first
};
