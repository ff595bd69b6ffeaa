#pragma once

#include "license_model/value_text.h"

#include <vestlock.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Every value a license file keeps: all character, number and date variables (those no tree node
// shows included) and the authorized computer IDs. Element 0 of each array is variable 1.
struct LicenseValues {
    std::array<std::string, VL_CHAR_VARIABLES> chars;
    std::array<int32_t, VL_NUM_VARIABLES> nums{}; // nums[VL_NUM_COMPUTER_COUNT - 1] is the ID count
    std::array<DateValue, VL_DATE_VARIABLES> dates{};
    std::vector<int32_t> ids;

    bool operator==(const LicenseValues &) const = default;
};

// Reads every variable of the open handle and, when withComputerIds, its computer IDs (otherwise
// ids is left empty). Returns VL_OK, or the code of the first read that failed (values then
// partly filled).
int32_t readLicenseValues(int32_t handle, bool withComputerIds, LicenseValues &values);

// The computer IDs of the open handle in list order; VL_OK, or the code of the first read that
// failed (ids then holds those read before it).
int32_t readComputerIds(int32_t handle, std::vector<int32_t> &ids);

struct LicenseChanges;

// The changes that store every value and append the IDs; the ID count follows from the IDs and is
// not written itself.
LicenseChanges changesWriting(const LicenseValues &values);

// Stores every value into the open handle in one transaction, all or nothing, and appends the IDs
// to those the handle holds. The ID count follows from the IDs and is not written itself. Returns
// VL_OK, or the code of the first failure, after which the file is as it was.
int32_t writeLicenseValues(int32_t handle, const LicenseValues &values);

// A field's value as text: a character value as stored, a number in decimal, a date as dateText
// writes it.
std::string fieldValueText(const LicenseValues &values, FieldRef field);
