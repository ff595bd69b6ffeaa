// The C interface: argument checks, handle lookup and the order of save and publish. A change is
// made to the handle's contents, saved, and only then shown to readers; a failed save undoes it.
#include "vestlock.h"

#include "call_guards.h"
#include "handle_table.h"
#include "license_file.h"
#include "license_signature.h"
#include "open_license.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

using namespace vestlock;

namespace {

// The code for a read that cannot go ahead: an unknown handle outranks a bad argument.
int32_t refusedRead(int32_t handle, int32_t failure)
{
    // A read is refused with its own code only when the handle names an open slot, so a closed
    // handle asked for variable 40 gives VL_ERR_HANDLE, not VL_ERR_VARIABLE. The slot is asked
    // about this handle number, not only whether it is in use.
    HandleSlot *slot = handleTable().find(handle);
    return slot != nullptr && slot->isOpen(handle) ? failure : VL_ERR_HANDLE;
}

// Whether a change of the field (kind VL_FIELD_IDS: the ID list) must be refused with
// VL_ERR_ISSUER_FIELD: the file is signed and the handle has no key to sign the change.
bool issuerFieldLocked(OpenLicense &license, int32_t kind, int32_t variable)
{
    // The call is qualified so that it reaches the four-argument check and not this three-argument
    // wrapper, which hides it inside the unnamed namespace.
    return vestlock::issuerFieldLocked(license.signing(), license.contents(), kind, variable);
}

// Saves after a change to one value (or leaves it pending in a transaction); on failure puts the
// old value back.
template <typename T> int32_t saveOrRestore(OpenLicense &license, T &value, T old)
{
    // Inside a transaction saveUnlessPending leaves the change pending instead of writing it. Any
    // result that savedInPlace accepts keeps the new value. Any other result moves the old value
    // back, and a move needs no allocation on that path.
    const int32_t result = license.saveUnlessPending();
    if (!savedInPlace(result))
        value = std::move(old);
    return result;
}

// Gives an opened or new license its handle. *handle is 0 unless this succeeds.
int32_t installLicense(std::unique_ptr<OpenLicense> license, int32_t *handle)
{
    HandleSlot *slot;
    int32_t opened;
    // A failed claim means no free slot. The license is then destroyed on return, and nothing was
    // installed.
    if (!handleTable().claim(slot, opened))
        return VL_ERR_TOO_MANY;
    {
        // The slot's mutex is held while the license is put in; vl_lfclose holds the same mutex to
        // take it out.
        std::lock_guard lock(slot->mutex);
        slot->install(opened, std::move(license));
    }
    *handle = opened;
    return VL_OK;
}

} // namespace

int32_t vl_lfopen(const char *file, int32_t reserved, int32_t mode, const char *password, int32_t *handle)
{
    // The handle pointer is checked first so that it can be zeroed before any other check, and
    // every later failure leaves 0 in it.
    if (handle == nullptr)
        return VL_ERR_ARGUMENT;
    *handle = 0;
    // An empty password is accepted, but a null one is not. reserved must be 0 and mode must be 1.
    if (file == nullptr || *file == '\0' || password == nullptr || reserved != VL_OPEN_RESERVED ||
        mode != VL_OPEN_READWRITE)
        return VL_ERR_ARGUMENT;
    // libsodium returns 0 on the first initialisation, 1 when it is already initialised and -1 on
    // failure, so only a negative result stops the call.
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    std::unique_ptr<OpenLicense> license;
    // license is handed on only when the returned code is VL_OK.
    const int32_t result = noThrow([&] { return OpenLicense::open(file, password, license); });
    if (result != VL_OK)
        return result;
    return installLicense(std::move(license), handle);
}

int32_t vl_lfkeyidentity(const char *file, uint8_t *identity)
{
    if (file == nullptr || *file == '\0' || identity == nullptr)
        return VL_ERR_ARGUMENT;
    return noThrow([&] { return OpenLicense::keyIdentity(file, identity); });
}

int32_t vl_lfcopykey(int32_t handle, uint8_t *key, uint8_t *identity)
{
    // The null check sits inside the lambda, so it runs only once withLicense has found the
    // license, and an unknown handle outranks a null key. identity is passed on unchecked, since
    // the header allows NULL for it.
    return withLicense(handle, [&](OpenLicense &license) {
        if (key == nullptr)
            return VL_ERR_ARGUMENT;
        license.copyKey(key, identity);
        return VL_OK;
    });
}

int32_t vl_lfopenkey(const char *file, const uint8_t *key, int32_t *handle)
{
    if (handle == nullptr)
        return VL_ERR_ARGUMENT;
    *handle = 0;
    if (file == nullptr || *file == '\0' || key == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    std::unique_ptr<OpenLicense> license;
    const int32_t result = noThrow([&] { return OpenLicense::openWithKey(file, key, license); });
    if (result != VL_OK)
        return result;
    return installLicense(std::move(license), handle);
}

int32_t vl_lfclose(int32_t handle)
{
    // The lookup happens without the lock. The open check below is repeated under the mutex,
    // because another thread may close the same handle in between.
    HandleSlot *slot = handleTable().find(handle);
    if (slot == nullptr)
        return VL_ERR_HANDLE;
    {
        std::lock_guard lock(slot->mutex);
        if (!slot->isOpen(handle))
            return VL_ERR_HANDLE;
        slot->uninstall();
    }
    // The slot goes back to the table for reuse only after its mutex has been let go.
    handleTable().release(slot);
    return VL_OK;
}

int32_t vl_getvarchar(int32_t handle, int32_t variable, char *buffer)
{
    // The variable is checked before the pointer, so vl_getvarchar(h, 0, NULL) on an open handle
    // gives VL_ERR_VARIABLE.
    if (!inRange(variable, VL_CHAR_VARIABLES))
        return refusedRead(handle, VL_ERR_VARIABLE);
    if (buffer == nullptr)
        return refusedRead(handle, VL_ERR_ARGUMENT);
    HandleSlot *slot = handleTable().find(handle);
    // Reads go through the slot, not through the license, so they show only what the setters have
    // published after a kept save.
    return slot != nullptr && slot->readChar(handle, variable, buffer) ? VL_OK : VL_ERR_HANDLE;
}

int32_t vl_getvarnum(int32_t handle, int32_t variable, int32_t *value)
{
    if (!inRange(variable, VL_NUM_VARIABLES))
        return refusedRead(handle, VL_ERR_VARIABLE);
    if (value == nullptr)
        return refusedRead(handle, VL_ERR_ARGUMENT);
    HandleSlot *slot = handleTable().find(handle);
    return slot != nullptr && slot->readNum(handle, variable, *value) ? VL_OK : VL_ERR_HANDLE;
}

int32_t vl_getvardate(int32_t handle, int32_t variable, int32_t *month, int32_t *day, int32_t *year)
{
    if (!inRange(variable, VL_DATE_VARIABLES))
        return refusedRead(handle, VL_ERR_VARIABLE);
    if (month == nullptr || day == nullptr || year == nullptr)
        return refusedRead(handle, VL_ERR_ARGUMENT);
    HandleSlot *slot = handleTable().find(handle);
    // The three outputs are passed by reference and are written only when readDate succeeds.
    return slot != nullptr && slot->readDate(handle, variable, *month, *day, *year) ? VL_OK : VL_ERR_HANDLE;
}

int32_t vl_setvarchar(int32_t handle, int32_t variable, const char *text)
{
    // This lambda also receives the slot, so the value can be published once the save has kept it.
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (!inRange(variable, VL_CHAR_VARIABLES))
            return VL_ERR_VARIABLE;
        if (text == nullptr)
            return VL_ERR_ARGUMENT;
        // strnlen stops at 51 bytes, so an over-long text is never scanned past that. A 51-byte
        // text gives length 51, which is refused; a 50-byte text is stored.
        const size_t length = strnlen(text, VL_CHAR_MAX + 1);
        if (length > VL_CHAR_MAX)
            return VL_ERR_TOO_LONG;
        std::string &value = license.contents().chars[variable - 1];
        // Writing the text the variable already holds is no change. It skips the issuer check, so
        // a handle without a key may repeat a signed value.
        if (value.compare(0, std::string::npos, text, length) != 0 &&
            issuerFieldLocked(license, VL_FIELD_CHAR, variable))
            return VL_ERR_ISSUER_FIELD;
        // The new text goes in place now, and the old one is kept for saveOrRestore to put back.
        std::string old = std::exchange(value, std::string(text, length));
        const int32_t result = saveOrRestore(license, value, std::move(old));
        // Publishing comes after the save, so readers never see a value that a failed save undoes.
        if (savedInPlace(result))
            slot.publishChar(variable, value);
        return result;
    });
}

int32_t vl_setvarnum(int32_t handle, int32_t variable, int32_t number)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (!inRange(variable, VL_NUM_VARIABLES))
            return VL_ERR_VARIABLE;
        // Number variable 8 mirrors the ID list's length. It is refused before any comparison or
        // save.
        if (variable == VL_NUM_COMPUTER_COUNT)
            return VL_ERR_READ_ONLY;
        int32_t &value = license.contents().nums[variable - 1];
        if (value != number && issuerFieldLocked(license, VL_FIELD_NUM, variable))
            return VL_ERR_ISSUER_FIELD;
        // std::exchange runs as an argument, so value already holds number when saveOrRestore
        // saves, and the old number is what would be restored.
        const int32_t result = saveOrRestore(license, value, std::exchange(value, number));
        if (savedInPlace(result))
            slot.publishNum(variable, number);
        return result;
    });
}

int32_t vl_setvardate(int32_t handle, int32_t variable, int32_t month, int32_t day, int32_t year)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (!inRange(variable, VL_DATE_VARIABLES))
            return VL_ERR_VARIABLE;
        std::array<int32_t, 3> &value = license.contents().dates[variable - 1];
        // The three integers are compared as one array and stored as given, with no calendar
        // check.
        if (value != std::array<int32_t, 3>{month, day, year} && issuerFieldLocked(license, VL_FIELD_DATE, variable))
            return VL_ERR_ISSUER_FIELD;
        const int32_t result = saveOrRestore(license, value, std::exchange(value, {month, day, year}));
        if (savedInPlace(result))
            slot.publishDate(variable, month, day, year);
        return result;
    });
}

int32_t vl_copyget(int32_t handle, int32_t position, int32_t *id)
{
    return withLicense(handle, [&](HandleSlot &, OpenLicense &license) {
        const auto &ids = license.contents().ids;
        // The position is 1-based, and the cast to size_t comes after the lower check, so a
        // negative position cannot wrap. With three IDs, positions 0 and 4 both give
        // VL_ERR_POSITION, and that code outranks a null id.
        if (position < 1 || static_cast<size_t>(position) > ids.size())
            return VL_ERR_POSITION;
        if (id == nullptr)
            return VL_ERR_ARGUMENT;
        *id = ids[position - 1];
        return VL_OK;
    });
}

int32_t vl_copyadd(int32_t handle, int32_t where, int32_t id)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (where != VL_COPY_APPEND)
            return VL_ERR_ARGUMENT;
        auto &ids = license.contents().ids;
        // A full list gives VL_ERR_TOO_MANY before the issuer check, even on a signed license.
        if (ids.size() >= kMaxComputerIds)
            return VL_ERR_TOO_MANY;
        // Variable 0 stands for the whole list. An append is always a change, so there is no
        // same-value exemption.
        if (issuerFieldLocked(license, VL_FIELD_IDS, 0))
            return VL_ERR_ISSUER_FIELD;
        ids.push_back(id);
        const int32_t result = license.saveUnlessPending();
        // The undo is a pop_back. Only the count is published, because vl_copyget reads the list
        // through the license.
        if (!savedInPlace(result))
            ids.pop_back();
        else
            slot.publishCount(ids.size());
        return result;
    });
}

int32_t vl_copydelete(int32_t handle, int32_t id)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        auto &ids = license.contents().ids;
        const auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end())
            return VL_ERR_NOT_FOUND;
        // The issuer check comes after the lookup, so a missing ID gives VL_ERR_NOT_FOUND even on
        // a signed license.
        if (issuerFieldLocked(license, VL_FIELD_IDS, 0))
            return VL_ERR_ISSUER_FIELD;
        // The ID's last occurrence takes its codes along; they are set aside first, so that a
        // failed save puts them back without needing memory.
        auto &codes = license.contents().codes;
        // The search starts after the match. For ids {5, 7, 5}, deleting 5 removes index 0, and
        // the 5 at index 2 keeps the codes for that ID.
        const bool lastOccurrence = std::find(found + 1, ids.end(), id) == ids.end();
        const bool dropsCodes = lastOccurrence && std::any_of(codes.begin(), codes.end(),
                                                              [&](const ComputerCode &code) { return code.id == id; });
        std::vector<ComputerCode> keptCodes;
        if (dropsCodes)
            std::copy_if(codes.begin(), codes.end(), std::back_inserter(keptCodes),
                         [&](const ComputerCode &code) { return code.id != id; });
        // The index is taken before erase invalidates found. erase keeps the vector's capacity, so
        // reinserting at the same index on failure needs no reallocation and restores the order.
        const auto index = found - ids.begin();
        ids.erase(found);
        // After the swap, keptCodes holds the full old list, ready to be swapped back.
        if (dropsCodes)
            codes.swap(keptCodes);
        const int32_t result = license.saveUnlessPending();
        if (!savedInPlace(result)) {
            ids.insert(ids.begin() + index, id);
            if (dropsCodes)
                codes.swap(keptCodes);
        } else {
            slot.publishCount(ids.size());
        }
        // The wipe runs on every outcome. After a kept save it clears the old codes, after a
        // failure the filtered copy, and it does nothing when no codes were dropped.
        sodium_memzero(keptCodes.data(), keptCodes.size() * sizeof(ComputerCode));
        return result;
    });
}

int32_t vl_lfcreate(const char *file, const char *password, int32_t strength)
{
    if (file == nullptr || *file == '\0' || password == nullptr)
        return VL_ERR_ARGUMENT;
    // A value-initialised LicenseContents is written, and no handle is made.
    return noThrow([&] { return writeLicenseFile(file, password, strength, LicenseContents{}); });
}

int32_t vl_lfcreateopen(const char *file, const char *password, int32_t strength, int32_t *handle)
{
    if (handle == nullptr)
        return VL_ERR_ARGUMENT;
    *handle = 0;
    if (file == nullptr || *file == '\0' || password == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    // The slot is taken first: once the file exists, nothing may fail before it is held open.
    HandleSlot *slot;
    int32_t opened;
    if (!handleTable().claim(slot, opened))
        return VL_ERR_TOO_MANY;
    std::unique_ptr<OpenLicense> license;
    const int32_t result = noThrow([&] { return OpenLicense::create(file, password, strength, license); });
    if (result != VL_OK) {
        // Nothing was installed, so only the claimed slot is handed back.
        handleTable().release(slot);
        return result;
    }
    {
        std::lock_guard lock(slot->mutex);
        slot->install(opened, std::move(license));
    }
    *handle = opened;
    return VL_OK;
}

int32_t vl_begin(int32_t handle)
{
    return withLicense(handle, [&](HandleSlot &, OpenLicense &license) {
        // A nested begin is refused, and the open transaction and its pending changes stay.
        if (license.inTransaction())
            return VL_ERR_TRANSACTION;
        license.begin();
        return VL_OK;
    });
}

namespace {

// Both commit calls share this body and differ only in when the folder is synced.
int32_t commitTransaction(int32_t handle, FolderSync sync)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (!license.inTransaction())
            return VL_ERR_NO_TRANSACTION;
        const int32_t result = license.commit(sync);
        // After a failed commit the license's values return to those before vl_begin, so every
        // published value is refreshed. After a kept commit the slot already shows what the
        // per-call publishes left.
        if (!savedInPlace(result))
            slot.publishAll();
        return result;
    });
}

} // namespace

int32_t vl_commit(int32_t handle)
{
    return commitTransaction(handle, FolderSync::Now);
}

int32_t vl_commitnosync(int32_t handle)
{
    return commitTransaction(handle, FolderSync::Later);
}

int32_t vl_syncfolder(const char *folder)
{
    if (folder == nullptr || *folder == '\0')
        return VL_ERR_ARGUMENT;
    // This call needs no handle; it syncs the folder by its path.
    return noThrow([&] { return syncFolder(folder); });
}

int32_t vl_rollback(int32_t handle)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        if (!license.inTransaction())
            return VL_ERR_NO_TRANSACTION;
        // The pending changes are dropped first, then every published value is refreshed so that
        // readers stop seeing them.
        license.rollback();
        slot.publishAll();
        return VL_OK;
    });
}

int32_t vl_lfrekey(int32_t handle, const char *new_password, int32_t strength)
{
    return withLicense(handle, [&](HandleSlot &, OpenLicense &license) {
        if (new_password == nullptr)
            return VL_ERR_ARGUMENT;
        if (license.inTransaction())
            return VL_ERR_TRANSACTION;
        // A rekey keeps the values, so nothing is published again.
        return license.rekey(new_password, strength);
    });
}

// Since 1.2.0

int32_t vl_lfreload(int32_t handle)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        // A reload is refused inside a transaction, which keeps the pending changes.
        if (license.inTransaction())
            return VL_ERR_TRANSACTION;
        const int32_t result = license.reload();
        // The published values are refreshed only on VL_OK; after a failure the handle's values
        // are unchanged.
        if (result == VL_OK)
            slot.publishAll();
        return result;
    });
}

int32_t vl_lfnew(const char *file, const char *password, int32_t strength, int32_t *handle)
{
    if (handle == nullptr)
        return VL_ERR_ARGUMENT;
    *handle = 0;
    if (file == nullptr || *file == '\0' || password == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    std::unique_ptr<OpenLicense> draft;
    // A draft writes nothing to disk; its first save creates the file.
    const int32_t result = noThrow([&] { return OpenLicense::draft(file, password, strength, draft); });
    if (result != VL_OK)
        return result;
    // Nothing is on disk, so a draft that finds no slot is simply dropped.
    return installLicense(std::move(draft), handle);
}

int32_t vl_lfnewfrom(int32_t source, const char *file, int32_t *handle)
{
    if (handle == nullptr)
        return VL_ERR_ARGUMENT;
    *handle = 0;
    std::unique_ptr<OpenLicense> draft;
    // draftFrom runs while the source is held by withLicense. The draft is installed afterwards,
    // so two slots are never locked at once.
    const int32_t result = withLicense(source, [&](HandleSlot &, OpenLicense &license) {
        // The file name is checked inside the lambda, so an unknown source gives VL_ERR_HANDLE
        // first.
        if (file == nullptr || *file == '\0')
            return VL_ERR_ARGUMENT;
        return OpenLicense::draftFrom(license, file, draft);
    });
    if (result != VL_OK)
        return result;
    return installLicense(std::move(draft), handle);
}

int32_t vl_copyreplace(int32_t handle, const int32_t *ids, int32_t count)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        // A count of 0 with null ids clears the list.
        if (count < 0 || (count > 0 && ids == nullptr))
            return VL_ERR_ARGUMENT;
        // The cast follows the negative check, so it cannot wrap.
        if (static_cast<size_t>(count) > kMaxComputerIds)
            return VL_ERR_TOO_MANY;
        // replaceIds does the issuer check, the save and the undo itself. Only the resulting count
        // is published.
        const int32_t result = license.replaceIds(ids, static_cast<size_t>(count));
        if (savedInPlace(result))
            slot.publishCount(license.contents().ids.size());
        return result;
    });
}

const char *vl_errstr(int32_t code)
{
    // Every branch returns a static literal, and unknown codes get the default text, so the result
    // is never null.
    switch (code) {
    case VL_OK:
        return "success";
    case VL_ERR_HANDLE:
        return "the handle is unknown or already closed";
    case VL_ERR_ARGUMENT:
        return "invalid argument";
    case VL_ERR_VARIABLE:
        return "variable number out of range";
    case VL_ERR_TOO_LONG:
        return "text longer than 50 bytes; nothing stored";
    case VL_ERR_READ_ONLY:
        return "number variable 8 is the count of computer IDs and cannot be set";
    case VL_ERR_POSITION:
        return "list position out of range";
    case VL_ERR_NOT_FOUND:
        return "computer ID not in the list";
    case VL_ERR_OPEN:
        return "the file cannot be opened or read";
    case VL_ERR_NOT_LICENSE:
        return "not a license file";
    case VL_ERR_NEWER_FORMAT:
        return "the license file was written by a newer version";
    case VL_ERR_PASSWORD:
        return "wrong password, or the file was altered";
    case VL_ERR_DAMAGED:
        return "the license file is truncated or damaged";
    case VL_ERR_KDF_PARAMS:
        return "key derivation parameters out of the accepted range";
    case VL_ERR_NO_MEMORY:
        return "out of memory";
    case VL_ERR_WRITE:
        return "the license file could not be saved; the old version is kept";
    case VL_ERR_CHANGED:
        return "the license file changed on disk since it was read; not saved";
    case VL_ERR_EXISTS:
        return "the file exists already";
    case VL_ERR_CRYPTO:
        return "the crypto library could not be initialised";
    case VL_ERR_TOO_MANY:
        return "too many open license files, or the computer list is full";
    case VL_ERR_LOCK:
        return "the license file is locked by another save";
    case VL_ERR_TRANSACTION:
        return "a transaction is open on this handle";
    case VL_ERR_NO_TRANSACTION:
        return "no transaction is open on this handle";
    case VL_ERR_DISK_FULL:
        return "the license file could not be saved: the disk is full; the old version is kept";
    case VL_ERR_PERMISSION:
        return "the license file could not be saved: permission denied in its folder; the old version is kept";
    case VL_ERR_READ_ONLY_FS:
        return "the license file could not be saved: it is on a read-only file system; the old version is kept";
    case VL_ERR_WRITE_PROTECTED:
        return "the license file is write-protected; not saved";
    case VL_ERR_NOT_DURABLE:
        return "the license file was saved, but the system could not confirm it reached the disk";
    case VL_ERR_REKEYED:
        return "the license file was given a new password since it was read; open it again";
    case VL_ERR_NOT_SIGNED:
        return "the license is not signed by an issuer key";
    case VL_ERR_OTHER_KEY:
        return "the license is signed by another issuer key";
    case VL_ERR_CHANGED_AFTER_SIGNING:
        return "the license was changed after it was signed";
    case VL_ERR_ISSUER_FIELD:
        return "the license is signed: only its usage fields can be changed without the issuer key; nothing stored";
    case VL_ERR_MALFORMED_KEY:
        return "the public key text is malformed, mistyped or cut short";
    case VL_ERR_KEY_PASSPHRASE:
        return "wrong passphrase, or the key file was altered";
    case VL_ERR_NOT_KEY_FILE:
        return "not an issuer key file, or the key file is truncated";
    case VL_ERR_NO_KEY:
        return "no issuer key is attached to the license";
    case VL_ERR_NO_MACHINE_ID:
        return "this computer's machine identity cannot be read";
    case VL_ERR_OTHER_PRODUCT:
        return "the license is signed for another product";
    case VL_ERR_EARLIER_VERSION:
        return "made by vestlock 1.2: it names no product, serial or signing time";
    case VL_ERR_RESIGN:
        return "the license is signed by another issuer key or was changed after signing; re-signing it must be asked "
               "for";
    case VL_ERR_WEAK_PASSPHRASE:
        return "the key passphrase is too short: it needs at least 10 characters";
    case VL_ERR_MALFORMED_CODE:
        return "the computer code is malformed, mistyped or cut short";
    case VL_ERR_OTHER_COMPUTER:
        return "the license lists this computer's ID with another computer's code";
    case VL_ERR_NO_COMPUTER_CODE:
        return "the license lists this computer's ID without a computer code";
    default:
        return "unknown result code";
    }
}

int32_t vl_version(void)
{
    // This returns the number the loaded library was built with, not the VL_VERSION_NUMBER of the
    // header a caller compiled against.
    return VL_VERSION_NUMBER;
}
