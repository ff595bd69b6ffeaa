#pragma once

#include "durable_write.h"
#include "file_header.h"
#include "license_contents.h"
#include "license_key.h"
#include "vestlock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vestlock {

// Whether a save's result means that the file now holds the new contents.
inline bool savedInPlace(int32_t result)
{
    return result == VL_OK || result == VL_ERR_NOT_DURABLE;
}

// The writer's side of an open license file: its key, its contents and the version of the file on
// disk that this handle last read or wrote. Callers serialise access (the handle slot's mutex).
class OpenLicense {
public:
    // Reads, checks and decrypts the file. VL_OK or the code of the first failure.
    static int32_t open(const char *path, const char *password, std::unique_ptr<OpenLicense> &opened);

    // The same with a key given as bytes (LicenseKey::fromBytes): no key derivation.
    static int32_t openWithKey(const char *path, const uint8_t *key, std::unique_ptr<OpenLicense> &opened);
    // The identity of path's key derivation: its header's salt, then its limits (little-endian).
    static int32_t keyIdentity(const char *path, uint8_t *identity);
    // The key's bytes and the identity of its derivation (identity may be null).
    void copyKey(uint8_t *key, uint8_t *identity) const;

    // Creates a new license file holding nothing and opens it, deriving the key once. Like
    // writeLicenseFile: never replaces a file and leaves nothing behind on failure.
    static int32_t create(const char *path, const char *password, int32_t strength,
                          std::unique_ptr<OpenLicense> &opened);

    // A new license that is not on disk yet: empty contents, a key derived from password at a
    // VL_KDF_* strength. Its first save creates the file (never replacing one). VL_ERR_EXISTS when
    // the name is taken now, VL_ERR_OPEN when its folder cannot be found, or the key's codes.
    static int32_t draft(const char *path, const char *password, int32_t strength,
                         std::unique_ptr<OpenLicense> &drafted);
    // The same with the key, salt and key strength of source: no key derivation.
    static int32_t draftFrom(const OpenLicense &source, const char *path, std::unique_ptr<OpenLicense> &drafted);

    LicenseContents &contents() { return contents_; }
    // The issuer key the handle signs with at every save (see LicenseKey::signing).
    IssuerSigning &signing() { return key_->signing; }

    // Writes the current contents durably over the file; never throws. Refused with VL_ERR_CHANGED
    // when the file is no longer the version this handle knows, VL_ERR_WRITE_PROTECTED when the
    // user may not write it, VL_ERR_NO_MEMORY when short of memory. VL_ERR_NOT_DURABLE: the new
    // version is in place and this object knows it, but the system did not confirm it durable.
    // On any other failure the file on disk keeps its old bytes and the caller rolls its change of
    // contents() back (savedInPlace tells which).
    int32_t save();

    // A change to contents() is saved at once, or, inside a transaction, left pending for commit().
    // Same results and duty to roll back as save().
    int32_t saveUnlessPending() { return inTransaction() ? VL_OK : save(); }

    bool inTransaction() const { return beforeTransaction_.has_value(); }
    // Remembers the contents to go back to; may throw std::bad_alloc, with nothing changed.
    void begin();
    // Saves the pending changes and ends the transaction; after a failure the contents are those
    // from before begin(). Never throws. FolderSync::Later leaves the folder's sync to the caller
    // when the save creates the file; a save over an existing file is durable either way.
    int32_t commit(FolderSync sync = FolderSync::Now);
    // Goes back to the contents from before begin() and ends the transaction.
    void rollback();

    // Writes the contents again under a new password and key strength. After a failure the file
    // and this object are unchanged, but for VL_ERR_NOT_DURABLE as for save(). Never throws.
    int32_t rekey(const char *password, int32_t strength);

    // Replaces the ID list with count ids (a valid range), and drops the codes of IDs that are no
    // longer listed, saved unless pending as after a change to contents(): VL_ERR_ISSUER_FIELD when
    // the file is signed, this handle has no issuer key and the list differs; after any failure the
    // list and the codes are as before. May throw std::bad_alloc, with
    // nothing changed.
    int32_t replaceIds(const int32_t *ids, size_t count);

    // Reads the file's current version with this object's key. VL_ERR_REKEYED when the file's salt
    // or key strength are no longer this key's; after any failure this object is unchanged. Not to
    // be called inside a transaction.
    int32_t reload();

private:
    OpenLicense() = default;

    // open's work, the key made by makeKey from the file's header.
    static int32_t openFile(const char *path,
                            const std::function<int32_t(const FileHeader &, std::unique_ptr<LicenseKey> &)> &makeKey,
                            std::unique_ptr<OpenLicense> &opened);

    // Where a new license will live: the real folder, resolved now as after an open.
    static int32_t placeDraft(const char *path, OpenLicense &license);

    // Seals contents with key under header and replaces the file with it, if the file is still
    // the version this handle knows. On success the handle knows the new version, and a key that
    // signs names the time of this save; after a failure it names the time it named before.
    int32_t replaceWith(LicenseKey &key, FileHeader header, FolderSync sync = FolderSync::Now);
    // replaceWith's work, after which it trims the kept buffers.
    int32_t sealAndReplace(const LicenseKey &key, FileHeader header, FolderSync sync);
    // Makes bytes the file this handle knows; bytes receives the previous version's.
    void adopt(const FileHeader &header, std::vector<uint8_t> &bytes, const FileIdentity &identity);
    // Lets go of kept buffers that are no longer worth keeping for the file as it is now.
    void trimKeptBuffers();

    std::string folder_;
    std::string name_;
    std::string path_;
    // The file under the name when this handle last read or wrote it.
    FileIdentity identity_;
    std::unique_ptr<LicenseKey> key_;
    FileHeader header_;
    std::vector<uint8_t> fileBytes_;
    LicenseContents contents_;
    std::optional<LicenseContents> beforeTransaction_;
    // Kept from one save or list replace to the next while large (see worthKeeping): the plaintext
    // of a save, wiped after each; the bytes of the next version of the file; the storage of a
    // replaced ID list, wiped after each replace, for the next list.
    std::vector<uint8_t> payloadBuffer_;
    std::vector<uint8_t> nextFileBytes_;
    std::vector<int32_t> spareIds_;
    // Not on disk yet: the next save creates the file instead of replacing it.
    bool draft_ = false;
};

} // namespace vestlock
