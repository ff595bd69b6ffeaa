/*
 * Wraps the license library's handle-based calls for issuer keys and license files. IssuerKey and
 * LicenseSession each own one library handle: they close it in the destructor and on
 * move-assignment, and zero the moved-from handle so that only one object ever closes it. Every
 * way of opening or making a session goes through openWith, which closes first and keeps a handle
 * only on success. Changes go through changeWithRetries: on VL_ERR_CHANGED it pauses for a random,
 * growing time, reloads and runs changeSigned again. changeSigned attaches the signer's key, names
 * the product, sets the usage fields, runs the change and then detaches. syncFolder lets tests
 * swap the library's folder sync under a mutex.
 */
#include "license_model/license_session.h"

#include <sodium.h>

#include <vestlock.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

std::string libraryWords(int32_t code)
{
    return vl_errstr(code);
}

std::string openFailureWords(const std::string &file, int32_t code)
{
    // Only VL_ERR_OPEN is looked into further; any other code gets the library's words unchanged.
    if (code != VL_ERR_OPEN)
        return libraryWords(code);
    struct stat info;
    // When stat fails, ENOENT gets the plain wording and any other errno (EACCES on a parent
    // folder, say) gets the system's text.
    if (stat(file.c_str(), &info) != 0)
        return errno == ENOENT ? "the file does not exist" : std::strerror(errno);
    if (S_ISDIR(info.st_mode))
        return "it is a folder, not a file";
    // Not opened to find out more: opening a named pipe would wait for a writer.
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    // The file is opened read-only only to learn whether this process may read it. O_CLOEXEC keeps
    // the short-lived descriptor out of any child process, and it is closed at once.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    // When both stat and open succeed, the file looks fine, so the library's own words are kept.
    return libraryWords(code);
}

std::string LicenseOutcome::reason() const
{
    return ok() ? std::string() : libraryWords(code);
}

// ---- IssuerKey

IssuerKey::~IssuerKey()
{
    close();
}

IssuerKey::IssuerKey(IssuerKey &&other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_publicKey(std::move(other.m_publicKey)), m_id(std::move(other.m_id))
{
}

IssuerKey &IssuerKey::operator=(IssuerKey &&other) noexcept
{
    if (this != &other) {
        // The key held before is closed before taking over the other's, so its handle is not lost
        // unclosed.
        close();
        m_handle = std::exchange(other.m_handle, 0);
        m_publicKey = std::move(other.m_publicKey);
        m_id = std::move(other.m_id);
    }
    return *this;
}

LicenseOutcome IssuerKey::create(const std::string &path, const char *passphrase, int32_t strength,
                                 std::string &publicKey, const std::string &product)
{
    // The buffer starts empty, and publicKey is assigned only on VL_OK, so a failure leaves the
    // caller's string untouched.
    char text[VL_PUBLIC_KEY_SIZE] = "";
    const int32_t code =
        vl_keycreate2(path.c_str(), passphrase, strength, product.empty() ? nullptr : product.c_str(), text);
    if (code == VL_OK)
        publicKey = text;
    return {code};
}

LicenseOutcome IssuerKey::readPublic(const std::string &path, std::string &publicKey, std::string &id,
                                     std::string &product)
{
    char text[VL_PUBLIC_KEY_SIZE] = "";
    // One byte more than VL_CHAR_MAX leaves room for the terminating NUL; charSlotText turns the
    // slot into the string.
    char named[VL_CHAR_MAX + 1] = "";
    const int32_t code = vl_keyfilepublic(path.c_str(), text, named);
    if (code == VL_OK) {
        publicKey = text;
        id = keyIdOf(publicKey);
        product = charSlotText(named);
    }
    return {code};
}

LicenseOutcome IssuerKey::open(const std::string &path, const char *passphrase)
{
    // Closing first means that after any failure below, isOpen is false.
    close();
    int32_t handle = 0;
    int32_t code = vl_keyopen(path.c_str(), passphrase, &handle);
    char publicKey[VL_PUBLIC_KEY_SIZE] = "";
    char id[VL_KEY_ID_SIZE] = "";
    if (code == VL_OK)
        code = vl_keypublic(handle, publicKey);
    if (code == VL_OK)
        code = vl_keyid(handle, id);
    if (code != VL_OK) {
        // A failure at the public-text or ID step still closes the handle that was opened, so
        // nothing is left holding the key without an owner.
        if (handle != 0)
            vl_keyclose(handle);
        return {code};
    }
    // The members are set only after all three calls succeeded.
    m_handle = handle;
    m_publicKey = publicKey;
    m_id = id;
    return {};
}

void IssuerKey::close()
{
    if (m_handle != 0)
        vl_keyclose(m_handle);
    m_handle = 0;
    m_publicKey.clear();
    m_id.clear();
}

// ---- LicenseSession: opening and making

LicenseSession::~LicenseSession()
{
    close();
}

LicenseSession::LicenseSession(LicenseSession &&other) noexcept
    : m_handle(std::exchange(other.m_handle, 0)), m_file(std::move(other.m_file)),
      m_password(std::move(other.m_password)), m_beforeEachTry(std::move(other.m_beforeEachTry))
{
    // A moved-from optional still holds a (moved-from) value, so it is reset to make the other
    // session hold no password at all.
    other.m_password.reset();
}

LicenseSession &LicenseSession::operator=(LicenseSession &&other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, 0);
        m_file = std::move(other.m_file);
        m_password = std::move(other.m_password);
        other.m_password.reset();
        m_beforeEachTry = std::move(other.m_beforeEachTry);
    }
    return *this;
}

namespace {

// The library takes NUL-terminated text; a password's copy is made in guarded memory.
SecretBuffer terminated(std::string_view password)
{
    SecretBuffer copy(password.size());
    copy.append(password);
    return copy;
}

} // namespace

LicenseOutcome LicenseSession::openWith(const std::string &file, std::optional<SecretBuffer> password,
                                        const std::function<int32_t(const char *password, int32_t *handle)> &make)
{
    // Closing first means a failed make leaves the session closed, as the header promises.
    close();
    int32_t handle = 0;
    const int32_t code = make(password ? password->c_str() : nullptr, &handle);
    if (code != VL_OK) {
        // A handle the library gave despite a failure is closed here, since the session will not
        // hold it.
        if (handle != 0)
            vl_lfclose(handle);
        return {code};
    }
    m_handle = handle;
    m_file = file;
    // The password is nullopt for openWithKey and createFrom, so reload cannot reopen those
    // sessions after VL_ERR_REKEYED.
    m_password = std::move(password);
    return {};
}

LicenseOutcome LicenseSession::open(const std::string &file, std::string_view password)
{
    return openWith(file, terminated(password), [&](const char *text, int32_t *handle) {
        return vl_lfopen(file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, text, handle);
    });
}

LicenseOutcome LicenseSession::keyIdentity(const std::string &file, std::string &identity)
{
    uint8_t bytes[VL_KEY_IDENTITY_SIZE];
    const int32_t code = vl_lfkeyidentity(file.c_str(), bytes);
    if (code == VL_OK)
        identity.assign(reinterpret_cast<const char *>(bytes), sizeof bytes);
    return {code};
}

LicenseOutcome LicenseSession::copyKey(SecretBuffer &key, std::string &identity) const
{
    uint8_t bytes[VL_DERIVED_KEY_SIZE];
    uint8_t keyIdentity[VL_KEY_IDENTITY_SIZE];
    const int32_t code = vl_lfcopykey(m_handle, bytes, keyIdentity);
    if (code == VL_OK) {
        // The buffer is cleared and sized before the append, so it holds exactly the key's bytes.
        key.clear();
        key.reserve(sizeof bytes);
        key.append(std::string_view(reinterpret_cast<const char *>(bytes), sizeof bytes));
        identity.assign(reinterpret_cast<const char *>(keyIdentity), sizeof keyIdentity);
    }
    // The key passes through this frame only on its way to guarded memory.
    sodium_memzero(bytes, sizeof bytes);
    return {code};
}

LicenseOutcome LicenseSession::openWithKey(const std::string &file, const SecretBuffer &key)
{
    // A key of the wrong length is refused before the library reads VL_DERIVED_KEY_SIZE bytes from
    // it.
    if (key.size() != VL_DERIVED_KEY_SIZE)
        return {VL_ERR_ARGUMENT};
    return openWith(file, std::nullopt, [&](const char *, int32_t *handle) {
        return vl_lfopenkey(file.c_str(), reinterpret_cast<const uint8_t *>(key.data()), handle);
    });
}

LicenseOutcome LicenseSession::createOpen(const std::string &file, std::string_view password, int32_t strength)
{
    return openWith(file, terminated(password), [&](const char *text, int32_t *handle) {
        return vl_lfcreateopen(file.c_str(), text, strength, handle);
    });
}

LicenseOutcome LicenseSession::createUnsaved(const std::string &file, std::string_view password, int32_t strength)
{
    return openWith(file, terminated(password),
                    [&](const char *text, int32_t *handle) { return vl_lfnew(file.c_str(), text, strength, handle); });
}

LicenseOutcome LicenseSession::createFrom(const LicenseSession &source, const std::string &file)
{
    return openWith(file, std::nullopt,
                    [&](const char *, int32_t *handle) { return vl_lfnewfrom(source.m_handle, file.c_str(), handle); });
}

LicenseOutcome LicenseSession::createFile(const std::string &file, std::string_view password, int32_t strength)
{
    // No handle is kept; the password's terminated copy lives in guarded memory only for this
    // call.
    const SecretBuffer text = terminated(password);
    return {vl_lfcreate(file.c_str(), text.c_str(), strength)};
}

LicenseOutcome LicenseSession::reload()
{
    if (m_handle == 0)
        return {VL_ERR_HANDLE};
    int32_t code = vl_lfreload(m_handle);
    // After VL_ERR_REKEYED with a kept password, a new handle is opened first, and the old one is
    // closed only once that succeeds. A failed reopen therefore leaves the session on its old
    // handle and returns the failing code.
    if (code == VL_ERR_REKEYED && m_password) {
        int32_t handle = 0;
        code = vl_lfopen(m_file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, m_password->c_str(), &handle);
        if (code == VL_OK) {
            vl_lfclose(m_handle);
            m_handle = handle;
        }
    }
    return {code};
}

void LicenseSession::close()
{
    if (m_handle != 0)
        vl_lfclose(m_handle);
    m_handle = 0;
    m_file.clear();
    m_password.reset();
}

// ---- Reading

LicenseOutcome LicenseSession::readChar(int32_t variable, std::string &value) const
{
    char slot[VL_CHAR_MAX + 1] = {};
    const int32_t code = vl_getvarchar(m_handle, variable, slot);
    if (code == VL_OK)
        value = charSlotText(slot);
    return {code};
}

LicenseOutcome LicenseSession::readNumber(int32_t variable, int32_t &value) const
{
    return {vl_getvarnum(m_handle, variable, &value)};
}

LicenseOutcome LicenseSession::readDate(int32_t variable, DateValue &value) const
{
    return {vl_getvardate(m_handle, variable, &value[0], &value[1], &value[2])};
}

LicenseOutcome LicenseSession::readId(int32_t position, int32_t &id) const
{
    return {vl_copyget(m_handle, position, &id)};
}

LicenseOutcome LicenseSession::values(LicenseValues &values, bool withIds) const
{
    return {readLicenseValues(m_handle, withIds, values)};
}

LicenseOutcome LicenseSession::ids(std::vector<int32_t> &ids) const
{
    return {readComputerIds(m_handle, ids)};
}

LicenseOutcome LicenseSession::codes(std::vector<std::string> &codes) const
{
    codes.clear();
    int32_t count = 0;
    int32_t code = vl_codecount(m_handle, &count);
    // Positions run from 1 to count. A failing vl_codecount leaves count at 0, and the first
    // failing vl_codeget ends the loop, with codes holding those read before it.
    for (int32_t position = 1; position <= count && code == VL_OK; ++position) {
        char text[VL_COMPUTER_CODE_SIZE] = "";
        if ((code = vl_codeget(m_handle, position, text)) == VL_OK)
            codes.emplace_back(text);
    }
    return {code};
}

LicenseOutcome LicenseSession::parseCode(const std::string &code, int32_t &id)
{
    return {vl_codeparse(code.c_str(), &id)};
}

// ---- Changing

int32_t LicenseSession::changeSigned(const Signer *signer, const std::function<int32_t()> &change)
{
    // Without a signer the change runs unsigned, with no key attached or detached.
    if (signer == nullptr)
        return change();
    if (!signer->key->isOpen())
        return VL_ERR_NO_KEY;
    int32_t code = vl_keyattach(m_handle, signer->key->m_handle);
    if (code == VL_ERR_RESIGN) {
        // Which of the two cases it is, from the values as they stand without the key; so the
        // caller can say why nothing was written.
        const int32_t held = vl_verify(m_handle, signer->key->publicKey().c_str());
        // Any verify result other than the two named cases falls back to VL_ERR_RESIGN itself.
        return held == VL_ERR_OTHER_KEY || held == VL_ERR_CHANGED_AFTER_SIGNING ? held : code;
    }
    if (code == VL_OK && !signer->product.empty())
        code = vl_keyproduct(m_handle, signer->product.c_str());
    // With usageGiven, every choosable field is set explicitly, 1 if listed in usage and 0
    // otherwise, so the list replaces the license's own; the first failure stops the loop.
    if (signer->usageGiven) {
        for (const SignedField field : choosableFields()) {
            if (code != VL_OK)
                break;
            const bool usage = std::find(signer->usage.begin(), signer->usage.end(), field) != signer->usage.end();
            code = vl_keyusage(m_handle, field.kind, field.variable, usage ? 1 : 0);
        }
    }
    if (code == VL_OK)
        code = change();
    // A retry on a newer version must check that version before it is signed.
    vl_keydetach(m_handle);
    return code;
}

int32_t LicenseSession::changeWithRetries(const Signer *signer, const std::function<int32_t()> &change)
{
    if (m_handle == 0)
        return VL_ERR_HANDLE;
    // The code starts as VL_ERR_CHANGED so that the first attempt runs. Another attempt follows
    // only while the last one returned VL_ERR_CHANGED, up to kChangeTries.
    int32_t code = VL_ERR_CHANGED;
    for (int attempt = 1; attempt <= kChangeTries && code == VL_ERR_CHANGED; ++attempt) {
        if (attempt > 1) {
            // The window grows with each try, so writers that keep colliding spread out. The
            // generator is seeded once per thread: most changes never need it.
            thread_local std::minstd_rand random(std::random_device{}());
            // For attempt 3 the pause is 1 to 30 ms; for attempt 8 it is 1 to 80 ms.
            std::uniform_int_distribution<int> pause(1, 10 * attempt);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            // A failed reload ends the retries with reload's code in place of VL_ERR_CHANGED.
            if ((code = reload().code) != VL_OK)
                break;
        }
        if (m_beforeEachTry)
            m_beforeEachTry(attempt);
        code = changeSigned(signer, change);
    }
    return code;
}

ApplyResult LicenseSession::apply(const LicenseChanges &changes, const Signer *signer, FolderSync folderSync,
                                  LicenseValues *before)
{
    ApplyResult result;
    const int32_t code = changeWithRetries(signer, [&] {
        // before is read again on each try, so it ends up holding the version of the try that
        // saved.
        if (before != nullptr)
            if (const int32_t read = readLicenseValues(m_handle, true, *before); read != VL_OK)
                return read;
        result = applyChanges(m_handle, changes, folderSync);
        // Problems mean applyChanges rolled back over the file's own content, not over a
        // collision, so VL_OK is returned to stop the retries; otherwise its code is passed on,
        // and VL_ERR_CHANGED brings another try.
        return result.problems.empty() ? result.code : VL_OK;
    });
    // A code from outside applyChanges (a signing refusal, a failed reload or read of before,
    // retries used up) goes into both code and firstFailure. A result with problems is left as
    // applyChanges gave it.
    if (code != VL_OK && result.problems.empty())
        result.code = result.firstFailure = code;
    return result;
}

LicenseOutcome LicenseSession::rekey(std::string_view password, int32_t strength, const Signer *signer)
{
    SecretBuffer text = terminated(password);
    const int32_t code = changeWithRetries(signer, [&] { return vl_lfrekey(m_handle, text.c_str(), strength); });
    // The new password is kept on VL_OK and on VL_ERR_NOT_DURABLE; on any other code the old one
    // stays for reload.
    if (code == VL_OK || code == VL_ERR_NOT_DURABLE)
        m_password = std::move(text);
    return {code};
}

LicenseOutcome LicenseSession::sign(const Signer &signer)
{
    if (m_handle == 0)
        return {VL_ERR_HANDLE};
    // sign makes a single attempt: a VL_ERR_CHANGED is returned to the caller, not retried.
    return {changeSigned(&signer, [&] { return vl_sign(m_handle); })};
}

// ---- Signature

LicenseOutcome LicenseSession::signature(SignatureReport &report) const
{
    return {readSignature(m_handle, report)};
}

SignatureCheck LicenseSession::checkSignature(const std::string &publicKey) const
{
    // The global qualifier calls the free function taking the handle; unqualified, the name would
    // resolve to this member.
    return ::checkSignature(m_handle, publicKey);
}

bool LicenseSession::isUsageField(FieldKind kind, int32_t variable) const
{
    return ::isUsageField(m_handle, kind, variable);
}

int32_t LicenseSession::verify(const std::string &publicKey) const
{
    return vl_verify(m_handle, publicKey.c_str());
}

int32_t LicenseSession::verify(const std::string &publicKey, const std::string &product) const
{
    return vl_verifyproduct(m_handle, publicKey.c_str(), product.c_str());
}

// ---- Folder sync

namespace {

std::mutex folderSyncMutex;
std::function<int32_t(const std::string &)> folderSyncForTests;

} // namespace

LicenseOutcome syncFolder(const std::string &folder)
{
    {
        // The test hook is read and called with the lock held; the library's sync runs after the
        // lock is released.
        const std::lock_guard lock(folderSyncMutex);
        if (folderSyncForTests)
            return {folderSyncForTests(folder)};
    }
    return {vl_syncfolder(folder.c_str())};
}

void setFolderSyncForTests(std::function<int32_t(const std::string &folder)> sync)
{
    const std::lock_guard lock(folderSyncMutex);
    // Replaced under the same mutex, so a replacement cannot race a syncFolder reading the hook.
    folderSyncForTests = std::move(sync);
}
