/*
 * Copies every variable and the computer ID list between a license handle and a LicenseValues, one
 * library call per variable. Reading stops at the first failing call and returns its code. Writing
 * runs storeAll between vl_begin and vl_commit and rolls back on any failure.
 */
#include "license_library/license_values.h"

int32_t readLicenseValues(int32_t handle, bool withComputerIds, LicenseValues &values)
{
    int32_t result = VL_OK;
    // Variables are 1-based in the library and 0-based in the arrays, hence v - 1. The result
    // check in each loop condition also skips the later loops after a failure.
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES && result == VL_OK; ++v)
        result = vl_getvarchar(handle, v, values.texts[static_cast<std::size_t>(v - 1)].data());
    for (int32_t v = 1; v <= VL_NUM_VARIABLES && result == VL_OK; ++v)
        result = vl_getvarnum(handle, v, &values.numbers[static_cast<std::size_t>(v - 1)]);
    for (int32_t v = 1; v <= VL_DATE_VARIABLES && result == VL_OK; ++v) {
        auto &date = values.dates[static_cast<std::size_t>(v - 1)];
        result = vl_getvardate(handle, v, &date[0], &date[1], &date[2]);
    }
    // The list is cleared even when reading failed or no IDs were asked for, so it never keeps IDs
    // from an earlier read.
    values.computerIds.clear();
    if (!withComputerIds || result != VL_OK)
        return result;
    // The count just read decides how many positions are fetched; a zero or negative count reads
    // none and reserves nothing.
    const int32_t count = values.numbers[VL_NUM_COMPUTER_COUNT - 1];
    values.computerIds.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int32_t position = 1; position <= count; ++position) {
        int32_t id = 0;
        if ((result = vl_copyget(handle, position, &id)) != VL_OK)
            return result;
        values.computerIds.push_back(id);
    }
    return VL_OK;
}

namespace {

int32_t storeAll(int32_t handle, const LicenseValues &values)
{
    int32_t result = VL_OK;
    for (int32_t v = 1; v <= VL_CHAR_VARIABLES && result == VL_OK; ++v)
        result = vl_setvarchar(handle, v, values.texts[static_cast<std::size_t>(v - 1)].data());
    for (int32_t v = 1; v <= VL_NUM_VARIABLES && result == VL_OK; ++v) {
        // The ID count is skipped here; it follows from the IDs appended below.
        if (v != VL_NUM_COMPUTER_COUNT)
            result = vl_setvarnum(handle, v, values.numbers[static_cast<std::size_t>(v - 1)]);
    }
    for (int32_t v = 1; v <= VL_DATE_VARIABLES && result == VL_OK; ++v) {
        const auto &date = values.dates[static_cast<std::size_t>(v - 1)];
        result = vl_setvardate(handle, v, date[0], date[1], date[2]);
    }
    for (std::size_t i = 0; i < values.computerIds.size() && result == VL_OK; ++i)
        result = vl_copyadd(handle, VL_COPY_APPEND, values.computerIds[i]);
    return result;
}

} // namespace

int32_t writeLicenseValues(int32_t handle, const LicenseValues &values)
{
    int32_t result = vl_begin(handle);
    if (result != VL_OK)
        return result;
    result = storeAll(handle, values);
    if (result != VL_OK) {
        // The rollback's own result is ignored, and the store failure's code is what gets
        // returned.
        vl_rollback(handle);
        return result;
    }
    // A failed commit has already put the handle back as it was before vl_begin.
    return vl_commit(handle);
}
