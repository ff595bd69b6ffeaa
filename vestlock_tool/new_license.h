#pragma once

#include "license_model/license_changes.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <vector>

class SigningKey;

struct NewLicenseResult {
    int32_t code = VL_OK;               // the library's code, VL_ERR_EXISTS for a name taken meanwhile
    std::vector<InputProblem> problems; // what the new file refused

    bool ok() const { return code == VL_OK && problems.empty(); }
};

// Creates the license file path filled with changes, complete or not at all: one key derivation
// and one save, which creates the file under its name, never replacing one. Until then nothing is
// on disk; a process killed midway leaves no file under the name, at most a hidden temp file that
// the next save in that folder removes. With a signer, that one save is signed.
NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const SigningKey *signer = nullptr);

// Creates license files as createLicense does, from several threads at once, with one key
// derivation per password rather than per file: a file whose password an earlier one had gets
// that file's key and salt (vl_lfnewfrom). The passwords themselves are not kept, only a keyed
// hash of each to recognise them. The keys of the most recently used passwords stay at hand
// (kKeptKeys of them); a password seen again after more others than that is derived again. With a
// signer, every file is signed by it.
class LicenseIssuer {
public:
    static constexpr std::size_t kKeptKeys = 64;

    explicit LicenseIssuer(int32_t strength, const SigningKey *signer = nullptr);
    ~LicenseIssuer();
    LicenseIssuer(const LicenseIssuer &) = delete;
    LicenseIssuer &operator=(const LicenseIssuer &) = delete;

    // With FolderSync::ByCaller the new name is durable only after the caller's vl_syncfolder of
    // its folder, which one call does for many files.
    NewLicenseResult create(const std::string &path, const char *password, const LicenseChanges &changes,
                            FolderSync folderSync = FolderSync::BeforeReturn);
    // Derives password's key ahead of the first create that needs it, for a file to be made at
    // path (which stays unwritten here). Best effort: when that fails, create derives it.
    void prepare(const std::string &path, const char *password);

private:
    using Tag = std::array<unsigned char, 32>;

    // The handle of a license made with a password, whose key serves the next ones.
    struct KeySource {
        Tag tag;
        int32_t handle = 0; // 0 while its first license is still being made
        int users = 0;      // threads making a license from it now
    };

    Tag tagOf(const char *password) const;
    // The key source for tag, waiting while another thread derives its key. With none, makes one
    // for the caller to derive (source stays 0) and returns false.
    bool findSource(const Tag &tag, std::list<KeySource>::iterator &source);
    void dropUnusedBeyondLimit();

    int32_t m_strength;
    const SigningKey *m_signer;
    std::array<unsigned char, 32> m_hashKey;
    std::mutex m_mutex;
    std::condition_variable m_keyReady;
    std::list<KeySource> m_sources; // most recently used first
};
