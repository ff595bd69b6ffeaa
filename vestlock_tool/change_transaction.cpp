/*
 * Applies a parsed set of license changes to an open handle inside one library transaction,
 * collecting every refusal instead of stopping at the first. Field values are set first. Then the
 * ID list is emptied if asked, IDs are removed and then appended. Last, the requested ID count is
 * compared with the count the file now holds. Any collected problem rolls the transaction back;
 * otherwise the commit's code becomes the result's code.
 */
#include "change_transaction.h"

namespace {

// Names the count-of-IDs number field only so its label can head the count mismatch message.
constexpr FieldRef idCountField{FieldKind::Number, VL_NUM_COMPUTER_COUNT};

} // namespace

ApplyResult applyChanges(int32_t handle, const LicenseChanges &changes)
{
    ApplyResult result;
    // If the transaction cannot start, the result carries that code with no problems, and nothing
    // else is tried.
    if ((result.code = vl_begin(handle)) != VL_OK)
        return result;
    const auto refused = [&](int line, const std::string &where, int32_t code) {
        result.problems.push_back({line, where, vl_errstr(code)});
    };

    for (const auto &value : changes.values) {
        const FieldRef f = value.field;
        // Stays VL_ERR_ARGUMENT for a kind no branch handles, so such a value is reported as
        // refused.
        int32_t code = VL_ERR_ARGUMENT;
        if (f.kind == FieldKind::Character)
            code = vl_setvarchar(handle, f.variable, value.text.c_str());
        else if (f.kind == FieldKind::Number)
            code = vl_setvarnum(handle, f.variable, value.number);
        else if (f.kind == FieldKind::Date)
            code = vl_setvardate(handle, f.variable, value.date[0], value.date[1], value.date[2]);
        if (code != VL_OK)
            refused(value.line, fieldLabel(f), code);
    }

    if (changes.replaceIds) {
        // Deleting the first ID again and again empties the list whatever it holds.
        int32_t code = VL_OK, count = 0, first = 0;
        // Stops when the count reaches zero or any call fails; code then holds the failing call's
        // code, and VL_OK after a normal finish.
        while ((code = vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &count)) == VL_OK && count > 0 &&
               (code = vl_copyget(handle, 1, &first)) == VL_OK && (code = vl_copydelete(handle, first)) == VL_OK) {
        }
        if (code != VL_OK)
            refused(0, "ids", code);
    }
    for (const auto &id : changes.removeIds) {
        // A missing ID gets its own message naming the ID; any other failure uses the library's
        // text for the code.
        if (const int32_t code = vl_copydelete(handle, id.id); code == VL_ERR_NOT_FOUND)
            result.problems.push_back({id.line, "ids.remove", "computer ID " + std::to_string(id.id) + " is not in the file's list"});
        else if (code != VL_OK)
            refused(id.line, "ids.remove", code);
    }
    for (const auto &id : changes.addIds)
        if (const int32_t code = vl_copyadd(handle, VL_COPY_APPEND, id.id); code != VL_OK)
            refused(id.line, "ids", code);

    if (changes.idCount) {
        int32_t count = 0;
        vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &count);
        // Checked after all ID changes: with 3 IDs, one removed and two added, the file holds 4,
        // so only an idCount of 4 passes.
        if (count != changes.idCount->number)
            result.problems.push_back({changes.idCount->line, fieldLabel(idCountField),
                                       "is the count of computer IDs, " + std::to_string(count) +
                                           " after the changes, and cannot be set to " +
                                           std::to_string(changes.idCount->number)});
    }

    // Any problem, from values, IDs or the count, discards every change made so far, and
    // result.code stays VL_OK.
    if (!result.problems.empty()) {
        vl_rollback(handle);
        return result;
    }
    result.code = vl_commit(handle);
    return result;
}
