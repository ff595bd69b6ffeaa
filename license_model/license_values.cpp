/*
 * Moves a license handle's variables and computer IDs between the library and a LicenseValues, and
 * turns single values into text. Reading goes kind by kind through the vl_getvar calls and stops
 * at the first failing code. Writing never calls the library directly: changesWriting builds a
 * LicenseChanges and writeLicenseValues hands it to applyChanges, so storing a whole LicenseValues
 * takes the same change path as any other edit.
 */
#include "license_model/license_values.h"

#include "license_model/license_changes.h"

int32_t readLicenseValues(int32_t handle, bool withComputerIds, LicenseValues &values)
{
    int32_t result = VL_OK;
    // The result check in each loop condition skips every later read once one fails; variable v
    // lands at index v - 1, so variable 1 is chars[0].
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES && result == VL_OK; ++v) {
        // Zeroed so charSlotText finds an end even when the library writes fewer bytes; a failed
        // read still stores whatever the slot holds.
        char slot[VL_CHAR_MAX + 1] = {};
        result = vl_getvarchar(handle, v, slot);
        values.chars[static_cast<std::size_t>(v - 1)] = charSlotText(slot);
    }
    for (int32_t v = 1; v <= VL_NUM_VARIABLES && result == VL_OK; ++v)
        result = vl_getvarnum(handle, v, &values.nums[static_cast<std::size_t>(v - 1)]);
    for (int32_t v = 1; v <= VL_DATE_VARIABLES && result == VL_OK; ++v) {
        auto &date = values.dates[static_cast<std::size_t>(v - 1)];
        result = vl_getvardate(handle, v, &date[0], &date[1], &date[2]);
    }
    // Cleared before the early return, so a failed read or withComputerIds false never leaves IDs
    // from an earlier call.
    values.ids.clear();
    if (!withComputerIds || result != VL_OK)
        return result;
    return readComputerIds(handle, values.ids);
}

int32_t readComputerIds(int32_t handle, std::vector<int32_t> &ids)
{
    ids.clear();
    int32_t count = 0;
    if (const int32_t code = vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &count); code != VL_OK)
        return code;
    // A negative count reserves nothing and the loop below runs zero times, giving an empty list
    // with VL_OK.
    ids.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    // Positions are 1-based: a count of 3 reads positions 1, 2 and 3.
    for (int32_t position = 1; position <= count; ++position) {
        int32_t id = 0;
        if (const int32_t code = vl_copyget(handle, position, &id); code != VL_OK)
            return code;
        ids.push_back(id);
    }
    return VL_OK;
}

LicenseChanges changesWriting(const LicenseValues &values)
{
    LicenseChanges changes;
    changes.values.reserve(VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES);
    // Each field's variable number indexes its kind's array the same way readLicenseValues filled
    // it.
    for (const FieldRef field : allFields()) {
        if (field == kComputerIdCountField)
            continue;
        FieldValue value;
        value.field = field;
        const auto i = static_cast<std::size_t>(field.variable - 1);
        if (field.kind == FieldKind::Character)
            value.text = values.chars[i];
        else if (field.kind == FieldKind::Number)
            value.number = values.nums[i];
        else
            value.date = values.dates[i];
        changes.values.push_back(std::move(value));
    }
    changes.addIds.reserve(values.ids.size());
    // The IDs keep the order they have in values.ids.
    for (const int32_t id : values.ids)
        changes.addIds.push_back({id, 0});
    return changes;
}

int32_t writeLicenseValues(int32_t handle, const LicenseValues &values)
{
    return applyChanges(handle, changesWriting(values)).firstFailure;
}

std::string fieldValueText(const LicenseValues &values, FieldRef field)
{
    // Variable 0 wraps to the largest size_t, so at() throws std::out_of_range instead of reading
    // outside the array.
    const auto i = static_cast<std::size_t>(field.variable - 1);
    switch (field.kind) {
    case FieldKind::Character:
        return values.chars.at(i);
    case FieldKind::Number:
        return std::to_string(values.nums.at(i));
    case FieldKind::Date:
        return dateText(values.dates.at(i), isTimeField(field));
    case FieldKind::None:
        break;
    }
    // Kind None gives an empty string.
    return {};
}
