// The C interface of issuer keys, signing, verification and this computer's ID.
#include "vestlock.h"

#include "call_guards.h"
#include "handle_table.h"
#include "issuer_key.h"
#include "license_signature.h"
#include "machine_id.h"
#include "open_license.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

using namespace vestlock;

namespace {

// The open key handles. Negative values, so that no key handle is ever a license handle.
class KeyTable {
public:
    // The kMaxKeys check comes first, so a free value always exists and the search loop ends.
    // next_ runs from 1 to kCycle and then wraps: at 0x7fffffff, 0x7fffffff % 0x7fffffff + 1 gives
    // 1. As a result, handles run from -1 to -0x7fffffff, and 0 is never issued.
    bool add(std::shared_ptr<const IssuerKey> key, int32_t &handle)
    {
        std::lock_guard lock(mutex_);
        if (keys_.size() >= kMaxKeys)
            return false;
        do
            next_ = next_ % kCycle + 1;
        while (keys_.count(-next_) != 0);
        handle = -next_;
        keys_.emplace(handle, std::move(key));
        return true;
    }

    std::shared_ptr<const IssuerKey> find(int32_t handle)
    {
        std::lock_guard lock(mutex_);
        const auto found = keys_.find(handle);
        // A copy of the shared_ptr is returned, so a key found here stays alive for the caller
        // even if vl_keyclose removes it from the table meanwhile.
        return found == keys_.end() ? nullptr : found->second;
    }

    // The key leaves the table; the caller's reference is the last one the table gave.
    std::shared_ptr<const IssuerKey> remove(int32_t handle)
    {
        std::lock_guard lock(mutex_);
        const auto found = keys_.find(handle);
        if (found == keys_.end())
            return nullptr;
        std::shared_ptr<const IssuerKey> removed = std::move(found->second);
        keys_.erase(found);
        return removed;
    }

private:
    static constexpr size_t kMaxKeys = 1024;
    static constexpr int32_t kCycle = 0x7fffffff;
    std::mutex mutex_;
    std::map<int32_t, std::shared_ptr<const IssuerKey>> keys_;
    int32_t next_ = 0;
};

KeyTable &keyTable()
{
    // Never destroyed, as a thread may still call in while the process exits.
    static KeyTable *table = new KeyTable;
    return *table;
}

// VL_OK when kind and variable name a field that can be a usage field.
int32_t checkUsageField(int32_t kind, int32_t variable)
{
    switch (kind) {
    case VL_FIELD_CHAR:
        return inRange(variable, VL_CHAR_VARIABLES) ? VL_OK : VL_ERR_VARIABLE;
    case VL_FIELD_NUM:
        if (!inRange(variable, VL_NUM_VARIABLES))
            return VL_ERR_VARIABLE;
        // Number 8 gives VL_ERR_READ_ONLY rather than VL_ERR_VARIABLE. This lets vl_signedfield
        // still ask about it, while vl_keyusage refuses it.
        return variable == VL_NUM_COMPUTER_COUNT ? VL_ERR_READ_ONLY : VL_OK;
    case VL_FIELD_DATE:
        return inRange(variable, VL_DATE_VARIABLES) ? VL_OK : VL_ERR_VARIABLE;
    default:
        return VL_ERR_ARGUMENT;
    }
}

void copyText(const std::string &text, char *buffer)
{
    // The text is copied together with its terminating NUL, so buffer needs room for size() + 1
    // bytes.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
}

// vl_verify's work on an open license.
int32_t verifyLicense(OpenLicense &license, const char *publicKey)
{
    PublicKey key;
    // The key text is parsed before the signature is looked at, so a malformed key is reported
    // even on an unsigned license.
    if (publicKey == nullptr || !parsePublicKeyText(publicKey, key))
        return VL_ERR_MALFORMED_KEY;
    const auto signature = currentSignature(license.signing(), license.contents());
    if (!signature)
        return VL_ERR_NOT_SIGNED;
    return verifySignature(*signature, key, license.contents());
}

// What the signature of the license's values names: issue points to it on VL_OK; VL_ERR_NOT_SIGNED,
// or VL_ERR_EARLIER_VERSION for a 1.2 signature, which names nothing.
int32_t signedIssue(OpenLicense &license, const SignedIssue *&issue)
{
    const IssuerSigning &signing = license.signing();
    const auto &held = license.contents().signature;
    // An attached issuer key takes precedence over the signature the file holds. What it names is
    // returned even when the file holds a 1.2 signature.
    if (signing.key) {
        issue = &signing.issue;
        return VL_OK;
    }
    if (!held)
        return VL_ERR_NOT_SIGNED;
    if (!held->issue)
        return VL_ERR_EARLIER_VERSION;
    issue = &*held->issue;
    return VL_OK;
}

} // namespace

int32_t vl_keycreate(const char *file, const char *passphrase, int32_t strength, char *public_key)
{
    return vl_keycreate2(file, passphrase, strength, nullptr, public_key);
}

int32_t vl_keycreate2(const char *file, const char *passphrase, int32_t strength, const char *product, char *public_key)
{
    // A null product means none and is passed on as an empty text; an explicitly empty product is
    // refused.
    if (file == nullptr || *file == '\0' || passphrase == nullptr || (product != nullptr && *product == '\0'))
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    // The random seed lives in libsodium's guarded memory. It is released with sodium_free once
    // writeKeyFile's result is in, whatever that result is.
    auto *seed = static_cast<unsigned char *>(sodium_malloc(kSeedSize));
    if (seed == nullptr)
        return VL_ERR_NO_MEMORY;
    randombytes_buf(seed, kSeedSize);
    PublicKey key;
    const int32_t result =
        noThrow([&] { return writeKeyFile(file, passphrase, strength, seed, product != nullptr ? product : "", key); });
    sodium_free(seed);
    // public_key is optional and is written only after the key file has been written.
    if (result == VL_OK && public_key != nullptr)
        copyText(publicKeyText(key), public_key);
    return result;
}

int32_t vl_keyfilepublic(const char *file, char *public_key, char *product)
{
    if (file == nullptr || *file == '\0' || public_key == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    return noThrow([&] {
        PublicKey key;
        std::string named;
        const int32_t result = readKeyFilePublic(file, key, named);
        if (result != VL_OK)
            return result;
        copyText(publicKeyText(key), public_key);
        if (product != nullptr)
            copyText(named, product);
        return VL_OK;
    });
}

int32_t vl_keyopen(const char *file, const char *passphrase, int32_t *key)
{
    // The handle is set to 0 as soon as it can be written. Since the table never issues 0, any
    // later failure leaves a value that no key handle can have.
    if (key == nullptr)
        return VL_ERR_ARGUMENT;
    *key = 0;
    if (file == nullptr || *file == '\0' || passphrase == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    return noThrow([&] {
        std::shared_ptr<IssuerKey> opened;
        const int32_t result = IssuerKey::open(file, passphrase, opened);
        if (result != VL_OK)
            return result;
        // The key is opened before the table is consulted. If the table is full, the opened key is
        // dropped again and VL_ERR_TOO_MANY is returned.
        return keyTable().add(std::move(opened), *key) ? VL_OK : VL_ERR_TOO_MANY;
    });
}

int32_t vl_keyclose(int32_t key)
{
    // Only the table's entry goes away. A call that has already found the key keeps its own
    // reference until it finishes.
    return keyTable().remove(key) ? VL_OK : VL_ERR_HANDLE;
}

int32_t vl_keypublic(int32_t key, char *buffer)
{
    // The handle is checked before the buffer, so a bad handle is reported even when buffer is
    // null.
    const auto found = keyTable().find(key);
    if (!found)
        return VL_ERR_HANDLE;
    if (buffer == nullptr)
        return VL_ERR_ARGUMENT;
    return noThrow([&] {
        copyText(publicKeyText(found->publicKey()), buffer);
        return VL_OK;
    });
}

int32_t vl_keyid(int32_t key, char *buffer)
{
    const auto found = keyTable().find(key);
    if (!found)
        return VL_ERR_HANDLE;
    if (buffer == nullptr)
        return VL_ERR_ARGUMENT;
    return noThrow([&] {
        copyText(keyIdText(found->publicKey()), buffer);
        return VL_OK;
    });
}

int32_t vl_keyattach(int32_t handle, int32_t key)
{
    return vl_keyattach2(handle, key, 0);
}

int32_t vl_keyattach2(int32_t handle, int32_t key, int32_t flags)
{
    // The key is looked up before withLicense, so the table's mutex is released before the license
    // is locked, and the two locks never nest.
    const auto found = keyTable().find(key);
    return withLicense(handle, [&](OpenLicense &license) {
        if (!found)
            return VL_ERR_HANDLE;
        if (flags != 0 && flags != VL_ATTACH_RESIGN)
            return VL_ERR_ARGUMENT;
        return attachKey(license.signing(), license.contents(), found, flags == VL_ATTACH_RESIGN);
    });
}

int32_t vl_keyproduct(int32_t handle, const char *product)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (product == nullptr || *product == '\0')
            return VL_ERR_ARGUMENT;
        // strnlen stops at VL_CHAR_MAX + 1, which is just enough to tell a product that is too
        // long. One of exactly VL_CHAR_MAX bytes is accepted.
        const size_t length = strnlen(product, VL_CHAR_MAX + 1);
        if (length > VL_CHAR_MAX)
            return VL_ERR_TOO_LONG;
        IssuerSigning &signing = license.signing();
        if (!signing.key)
            return VL_ERR_NO_KEY;
        // Only the attached signing state changes here; nothing is written to the file by this
        // call.
        signing.issue.product.assign(product, length);
        return VL_OK;
    });
}

int32_t vl_keydetach(int32_t handle)
{
    return withLicense(handle, [&](OpenLicense &license) {
        IssuerSigning &signing = license.signing();
        if (!signing.key)
            return VL_ERR_NO_KEY;
        // Detaching in the middle of a transaction is refused, since pending changes would
        // otherwise be saved without the key's signature.
        if (license.inTransaction())
            return VL_ERR_TRANSACTION;
        // Every save signed the values, so this is the signature the file holds.
        license.contents().signature = currentSignature(signing, license.contents());
        // The signature is copied into the contents before signing is cleared. Afterwards,
        // vl_signerid and vl_signedfield fall back to that held signature.
        signing = {};
        return VL_OK;
    });
}

int32_t vl_keyusage(int32_t handle, int32_t kind, int32_t variable, int32_t usage)
{
    return withLicense(handle, [&](OpenLicense &license) {
        const int32_t field = checkUsageField(kind, variable);
        if (field != VL_OK)
            return field;
        if (usage != 0 && usage != 1)
            return VL_ERR_ARGUMENT;
        IssuerSigning &signing = license.signing();
        if (!signing.key)
            return VL_ERR_NO_KEY;
        // Only the attached key's usage set changes; the held signature's usage fields stay as
        // they were read.
        signing.usage.set(kind, variable, usage == 1);
        return VL_OK;
    });
}

int32_t vl_sign(int32_t handle)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (!license.signing().key)
            return VL_ERR_NO_KEY;
        // Inside a transaction, save() would write the pending changes outside commit(), so
        // signing is refused there.
        if (license.inTransaction())
            return VL_ERR_TRANSACTION;
        return license.save();
    });
}

int32_t vl_verify(int32_t handle, const char *public_key)
{
    return withLicense(handle, [&](OpenLicense &license) { return verifyLicense(license, public_key); });
}

int32_t vl_verifyproduct(int32_t handle, const char *public_key, const char *product)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (product == nullptr || *product == '\0')
            return VL_ERR_ARGUMENT;
        const int32_t verified = verifyLicense(license, public_key);
        if (verified != VL_OK)
            return verified;
        const SignedIssue *issue = nullptr;
        const int32_t named = signedIssue(license, issue);
        if (named != VL_OK)
            return named;
        // The product is compared only after the signature has checked out, so it is never matched
        // against unverified values.
        return issue->product == product ? VL_OK : VL_ERR_OTHER_PRODUCT;
    });
}

int32_t vl_signedfield(int32_t handle, int32_t kind, int32_t variable, int32_t *covered)
{
    return withLicense(handle, [&](OpenLicense &license) {
        // The ID list has no variable numbers; it is named by variable 0 and is checked here
        // rather than by checkUsageField.
        const int32_t field =
            kind == VL_FIELD_IDS ? (variable == 0 ? VL_OK : VL_ERR_VARIABLE) : checkUsageField(kind, variable);
        if (field != VL_OK && field != VL_ERR_READ_ONLY)
            return field;
        if (covered == nullptr)
            return VL_ERR_ARGUMENT;
        const IssuerSigning &signing = license.signing();
        const auto &held = license.contents().signature;
        if (!signing.key && !held)
            return VL_ERR_NOT_SIGNED;
        const UsageFields &usage = signing.key ? signing.usage : held->usage;
        *covered = usage.contains(kind, variable) ? 0 : 1;
        return VL_OK;
    });
}

int32_t vl_signerid(int32_t handle, char *buffer)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (buffer == nullptr)
            return VL_ERR_ARGUMENT;
        const IssuerSigning &signing = license.signing();
        const auto &held = license.contents().signature;
        if (!signing.key && !held)
            return VL_ERR_NOT_SIGNED;
        // When a key is attached, its key ID is reported in preference to the signer of the
        // signature the file holds.
        copyText(keyIdText(signing.key ? signing.key->publicKey() : held->publicKey), buffer);
        return VL_OK;
    });
}

int32_t vl_signedproduct(int32_t handle, char *buffer)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (buffer == nullptr)
            return VL_ERR_ARGUMENT;
        const SignedIssue *issue = nullptr;
        const int32_t named = signedIssue(license, issue);
        if (named == VL_OK)
            copyText(issue->product, buffer);
        return named;
    });
}

int32_t vl_signedissue(int32_t handle, char *serial, int64_t *signed_at)
{
    return withLicense(handle, [&](OpenLicense &license) {
        const SignedIssue *issue = nullptr;
        const int32_t named = signedIssue(license, issue);
        if (named != VL_OK)
            return named;
        if (serial != nullptr) {
            const auto part = [&](int shift) { return static_cast<unsigned>((issue->serial >> shift) & 0xffff); };
            // The serial is printed as four 16-bit groups in hex, highest first. For example,
            // 0x0001000200030004 becomes 0001-0002-0003-0004, which is 19 characters plus a NUL.
            std::snprintf(serial, VL_SERIAL_SIZE, "%04X-%04X-%04X-%04X", part(48), part(32), part(16), part(0));
        }
        if (signed_at != nullptr)
            *signed_at = issue->signedAt;
        return VL_OK;
    });
}

int32_t vl_machineid(const char *app_key, int32_t *id)
{
    if (app_key == nullptr || id == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    // libsodium is initialised before computerId runs, just as in the other calls here that use
    // it.
    return computerId(app_key, *id);
}
