#pragma once

#include "license_model/license_changes.h"
#include "license_model/license_values.h"
#include "license_model/secret_buffer.h"
#include "license_model/signature_report.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one way the window and the tool reach a license file: a session owns the library's handle
// of one license, reads it, changes it in one save (again on a newer version when another program
// saved the file in between), and signs it with an issuer key under the library's signing policy.

// What a library call came to: its result code (VL_OK on success) and the library's words for it.
struct LicenseOutcome {
    int32_t code = VL_OK;

    bool ok() const { return code == VL_OK; }
    // "wrong password, or the file was altered"; empty for VL_OK.
    std::string reason() const;
};

// The library's words for a result code.
std::string libraryWords(int32_t code);

// The library's words for code, except for VL_ERR_OPEN, which covers every reason a file cannot
// be opened: file is looked at again to say which, "the file does not exist", "it is a folder, not
// a file", "it is not a regular file" or the system's reason, and only when it looks fine are the
// library's words kept.
std::string openFailureWords(const std::string &file, int32_t code);

// An issuer key opened with its passphrase: the secret half stays in the library's guarded memory
// until the key is closed.
class IssuerKey {
public:
    IssuerKey() = default;
    ~IssuerKey();
    IssuerKey(IssuerKey &&other) noexcept;
    IssuerKey &operator=(IssuerKey &&other) noexcept;
    IssuerKey(const IssuerKey &) = delete;
    IssuerKey &operator=(const IssuerKey &) = delete;

    // Makes a new key file at path (never replacing a file); publicKey gets its public text. The
    // file names product as the one its signatures are for unless another is chosen (empty: none).
    // The key is not opened: open it with the same passphrase.
    static LicenseOutcome create(const std::string &path, const char *passphrase, int32_t strength,
                                 std::string &publicKey, const std::string &product = {});
    // Reads what a key file says of its public half without the passphrase: the public text, the
    // key's ID and the default product (empty: none). VL_ERR_EARLIER_VERSION for a key file of the
    // 1.2 library, whose public half only opening it with the passphrase reads.
    static LicenseOutcome readPublic(const std::string &path, std::string &publicKey, std::string &id,
                                     std::string &product);

    // Opens the key file; a key opened before is closed first. After a failure the key is closed.
    LicenseOutcome open(const std::string &path, const char *passphrase);
    void close();
    bool isOpen() const { return m_handle != 0; }
    // "VLK1:3F2A-91C0:...", read when the key was opened; empty while closed.
    const std::string &publicKey() const { return m_publicKey; }
    // "3F2A-91C0"; empty while closed.
    const std::string &id() const { return m_id; }

private:
    friend class LicenseSession;
    int32_t m_handle = 0;
    std::string m_publicKey;
    std::string m_id;
};

// Who signs a change: an open issuer key and, when usageGiven, the fields the signature leaves
// out (otherwise a signed file keeps its own and a file signed for the first time gets the
// library's).
struct Signer {
    explicit Signer(const IssuerKey &key) : key(&key) {}
    Signer(const IssuerKey &key, std::vector<SignedField> usage) : key(&key), usageGiven(true), usage(std::move(usage))
    {
    }

    const IssuerKey *key;
    bool usageGiven = false;
    std::vector<SignedField> usage;
    // The product the signature names; empty: the one the license's signature by this key names,
    // otherwise the key file's default.
    std::string product;
};

// One license file, opened or made through the session; closed when the session goes.
class LicenseSession {
public:
    // How often a change is tried when another program saved the file in between.
    static constexpr int kChangeTries = 8;

    LicenseSession() = default;
    ~LicenseSession();
    LicenseSession(LicenseSession &&other) noexcept;
    LicenseSession &operator=(LicenseSession &&other) noexcept;
    LicenseSession(const LicenseSession &) = delete;
    LicenseSession &operator=(const LicenseSession &) = delete;

    // ---- Opening and making. Each closes the license open before; after a failure the session
    // is closed.

    // Opens file with password (one key derivation). The password is kept, in guarded memory, to
    // open the file again should another program give it a new password meanwhile.
    LicenseOutcome open(const std::string &file, std::string_view password);
    // A new license file, made and opened at once (never replacing a file).
    LicenseOutcome createOpen(const std::string &file, std::string_view password, int32_t strength);
    // A new license that is written by its first save, not before: nothing is on disk until then.
    LicenseOutcome createUnsaved(const std::string &file, std::string_view password, int32_t strength);
    // A new license written by its first save, with source's password and key: no key derivation.
    LicenseOutcome createFrom(const LicenseSession &source, const std::string &file);
    // Makes a new, empty license file and leaves it closed.
    static LicenseOutcome createFile(const std::string &file, std::string_view password, int32_t strength);

    // ---- Opening with a key derived before, for many files made under one password and salt
    // (library 1.3).

    // The identity of file's key derivation (its salt and strength), read without deriving a key:
    // files of one identity opened with one password have one key.
    static LicenseOutcome keyIdentity(const std::string &file, std::string &identity);
    // The open license's derived key into key (guarded memory), and the identity it belongs to.
    LicenseOutcome copyKey(SecretBuffer &key, std::string &identity) const;
    // Opens file with a key from copyKey: no key derivation. No password is kept, so a file given a
    // new password meanwhile is not opened again by reload.
    LicenseOutcome openWithKey(const std::string &file, const SecretBuffer &key);

    // Reads the file's current version with the key held (no key derivation); a file given a new
    // password since is opened again with the password kept. After a failure the session holds
    // what it held.
    LicenseOutcome reload();
    void close();
    bool isOpen() const { return m_handle != 0; }
    const std::string &file() const { return m_file; }

    // ---- Reading: the values as the session last read or saved them.

    LicenseOutcome readChar(int32_t variable, std::string &value) const;
    LicenseOutcome readNumber(int32_t variable, int32_t &value) const;
    LicenseOutcome readDate(int32_t variable, DateValue &value) const;
    // The computer ID at position 1 .. count.
    LicenseOutcome readId(int32_t position, int32_t &id) const;
    // Every variable and, with withIds, the computer IDs; partly filled after a failure.
    LicenseOutcome values(LicenseValues &values, bool withIds = true) const;
    LicenseOutcome ids(std::vector<int32_t> &ids) const;
    // The computer codes the license holds, in the order they were added.
    LicenseOutcome codes(std::vector<std::string> &codes) const;
    // The ID of a computer code's text, read without a license: VL_ERR_MALFORMED_CODE for a text
    // that is none.
    static LicenseOutcome parseCode(const std::string &code, int32_t &id);

    // ---- Changing

    // Makes every change in one save, all or nothing. When another program saved the file since it
    // was read, the newer version is read and the changes made again on it, up to kChangeTries
    // times in all. With a signer the save is signed, naming the signer's product when it has one,
    // unless the library refuses to attach the key because the file's signature does not hold for
    // it: then the code says which case it is (VL_ERR_OTHER_KEY, VL_ERR_CHANGED_AFTER_SIGNING) and
    // nothing is written, since signing would vouch for values the key never signed. The key is
    // attached only for the save.
    // With before, it receives every value of the version the changes were made on, on the try that
    // saved (a failed read of it stops the change with its code).
    ApplyResult apply(const LicenseChanges &changes, const Signer *signer = nullptr,
                      FolderSync folderSync = FolderSync::BeforeReturn, LicenseValues *before = nullptr);
    // Gives the file a new password (a new salt and key of strength), signed as apply signs, again
    // on a newer version as apply does. From then on the new password is the one kept.
    LicenseOutcome rekey(std::string_view password, int32_t strength, const Signer *signer = nullptr);
    // Saves the license signed as it stands: the first save of a new license made to be signed.
    LicenseOutcome sign(const Signer &signer);

    // ---- Signature

    // Who signed the license and which fields the signature leaves out; VL_OK also when unsigned.
    LicenseOutcome signature(SignatureReport &report) const;
    // The signature checked against an issuer's public key text (empty: Unchecked when signed).
    SignatureCheck checkSignature(const std::string &publicKey) const;
    // Whether the license's signature leaves the field out; false for an unsigned license.
    bool isUsageField(FieldKind kind, int32_t variable) const;
    // VL_OK, VL_ERR_NOT_SIGNED, VL_ERR_OTHER_KEY, VL_ERR_CHANGED_AFTER_SIGNING or the error that
    // kept the signature from being checked (VL_ERR_MALFORMED_KEY...).
    int32_t verify(const std::string &publicKey) const;
    // The same, and that the signature names product: VL_ERR_OTHER_PRODUCT for another product or
    // none, VL_ERR_EARLIER_VERSION for a 1.2 signature, which names none.
    int32_t verify(const std::string &publicKey, const std::string &product) const;

    // For tests: runs before each try of a save that apply or rekey makes (1 for the first).
    void setBeforeEachTry(std::function<void(int attempt)> hook) { m_beforeEachTry = std::move(hook); }

private:
    // Closes what is open, then runs make (the library's open or create call) with the password, and
    // holds the handle it gives and the password.
    LicenseOutcome openWith(const std::string &file, std::optional<SecretBuffer> password,
                            const std::function<int32_t(const char *password, int32_t *handle)> &make);
    // Runs change (one save) signed by signer, if any, and tried again after another program's save.
    int32_t changeWithRetries(const Signer *signer, const std::function<int32_t()> &change);
    int32_t changeSigned(const Signer *signer, const std::function<int32_t()> &change);

    int32_t m_handle = 0;
    std::string m_file;
    std::optional<SecretBuffer> m_password; // none for a license made from another's key
    std::function<void(int)> m_beforeEachTry;
};

// Makes the names of new license files in folder durable with one sync: after apply with
// FolderSync::ByCaller a new file is whole under its name, but its name survives a power loss
// only after this.
LicenseOutcome syncFolder(const std::string &folder);

// For tests: replaces syncFolder's library call (nullptr: the library's again).
void setFolderSyncForTests(std::function<int32_t(const std::string &folder)> sync);
