// The C interface of computer codes: this computer's code, reading a code's text, the codes a
// license keeps beside its ID list, and whether a license authorizes this computer.
#include "vestlock.h"

#include "call_guards.h"
#include "computer_code.h"
#include "handle_table.h"
#include "license_signature.h"
#include "machine_id.h"
#include "open_license.h"

#include <sodium.h>

#include <algorithm>

using namespace vestlock;

int32_t vl_machinecode(const char *app_key, char *code)
{
    // Both pointers are checked before libsodium is started. sodium_init may be called more than
    // once, and a negative result means it could not start.
    if (app_key == nullptr || code == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    ComputerCode made;
    const int32_t result = computerCode(app_key, made);
    // The caller's buffer is written only when a code was made; on failure it is left as it was.
    if (result == VL_OK)
        writeComputerCodeText(made, code);
    return result;
}

int32_t vl_codeparse(const char *code, int32_t *id)
{
    if (id == nullptr)
        return VL_ERR_ARGUMENT;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;
    ComputerCode parsed;
    // parseComputerCodeText turns away a null code, so a null input reports VL_ERR_MALFORMED_CODE
    // and not VL_ERR_ARGUMENT.
    if (!parseComputerCodeText(code, parsed))
        return VL_ERR_MALFORMED_CODE;
    *id = parsed.id;
    return VL_OK;
}

int32_t vl_codeadd(int32_t handle, const char *code)
{
    return withLicense(handle, [&](HandleSlot &slot, OpenLicense &license) {
        ComputerCode parsed;
        if (!parseComputerCodeText(code, parsed))
            return VL_ERR_MALFORMED_CODE;
        auto &codes = license.contents().codes;
        // A code already held returns VL_OK before the issuer lock is checked, so adding it again
        // succeeds even while the ID field is locked.
        if (std::find(codes.begin(), codes.end(), parsed) != codes.end())
            return VL_OK; // held already: nothing to change or save
        if (issuerFieldLocked(license.signing(), license.contents(), VL_FIELD_IDS, 0))
            return VL_ERR_ISSUER_FIELD;
        auto &ids = license.contents().ids;
        const bool listed = std::find(ids.begin(), ids.end(), parsed.id) != ids.end();
        // The ID limit applies only when the code's ID is new, while the code limit always
        // applies.
        if (codes.size() >= kMaxComputerCodes || (!listed && ids.size() >= kMaxComputerIds))
            return VL_ERR_TOO_MANY;
        // Room for both first, so that nothing is left half added when memory is short.
        codes.reserve(codes.size() + 1);
        ids.reserve(ids.size() + 1);
        if (!listed)
            ids.push_back(parsed.id);
        codes.push_back(parsed);
        const int32_t result = license.saveUnlessPending();
        // When savedInPlace rejects the result, both lists are put back as they were. The pops
        // need no memory, so the rollback itself cannot fail.
        if (!savedInPlace(result)) {
            codes.pop_back();
            if (!listed)
                ids.pop_back();
        } else if (!listed) {
            // Only a newly listed ID changes the count that the slot publishes.
            slot.publishCount(ids.size());
        }
        return result;
    });
}

int32_t vl_codecount(int32_t handle, int32_t *count)
{
    return withLicense(handle, [&](OpenLicense &license) {
        if (count == nullptr)
            return VL_ERR_ARGUMENT;
        *count = static_cast<int32_t>(license.contents().codes.size());
        return VL_OK;
    });
}

int32_t vl_codeget(int32_t handle, int32_t position, char *code)
{
    return withLicense(handle, [&](OpenLicense &license) {
        const auto &codes = license.contents().codes;
        // Positions run from 1. The position is checked before the buffer, so a bad position with
        // a null buffer gives VL_ERR_POSITION.
        if (position < 1 || static_cast<size_t>(position) > codes.size())
            return VL_ERR_POSITION;
        if (code == nullptr)
            return VL_ERR_ARGUMENT;
        writeComputerCodeText(codes[position - 1], code);
        return VL_OK;
    });
}

int32_t vl_checkcomputer(int32_t handle, const char *app_key, int32_t flags)
{
    return withLicense(handle, [&](OpenLicense &license) {
        // Flags other than 0 and VL_CHECK_CODE_REQUIRED are refused.
        if (app_key == nullptr || (flags != 0 && flags != VL_CHECK_CODE_REQUIRED))
            return VL_ERR_ARGUMENT;
        ComputerCode here;
        const int32_t result = computerCode(app_key, here);
        if (result != VL_OK)
            return result;
        const LicenseContents &contents = license.contents();
        // This computer's ID must be on the list, whatever codes are held.
        if (std::find(contents.ids.begin(), contents.ids.end(), here.id) == contents.ids.end())
            return VL_ERR_NOT_FOUND;
        bool coded = false;
        for (const ComputerCode &code : contents.codes) {
            if (code.id != here.id)
                continue;
            // The bindings are compared with sodium_memcmp. Any code for this ID with this binding
            // authorizes the computer; codes for this ID with other bindings mark it as a
            // different computer.
            if (sodium_memcmp(code.binding.data(), here.binding.data(), kBindingSize) == 0)
                return VL_OK;
            coded = true;
        }
        if (coded)
            return VL_ERR_OTHER_COMPUTER;
        // When no code names this ID, the ID alone authorizes the computer unless the caller asked
        // for a code.
        return (flags & VL_CHECK_CODE_REQUIRED) != 0 ? VL_ERR_NO_COMPUTER_CODE : VL_OK;
    });
}
