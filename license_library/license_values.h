#pragma once

#include <vestlock.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Every value a license file keeps: all character, number and date variables (those no tree node
// shows included) and the authorized computer IDs.
struct LicenseValues {
    std::array<std::array<char, VL_CHAR_MAX + 1>, VL_CHAR_VARIABLES> texts{};
    std::array<int32_t, VL_NUM_VARIABLES> numbers{};               // numbers[VL_NUM_COMPUTER_COUNT - 1] is the ID count
    std::array<std::array<int32_t, 3>, VL_DATE_VARIABLES> dates{}; // month, day, year
    std::vector<int32_t> computerIds;
};

// Reads every variable of the open handle and, when withComputerIds, its computer IDs.
// Returns VL_OK, or the code of the first read that failed (values then partly filled).
int32_t readLicenseValues(int32_t handle, bool withComputerIds, LicenseValues &values);

// Stores values into the open handle in one transaction: all or nothing. The ID count follows from
// the IDs and is not written itself. Returns VL_OK, or the code of the first failure, after which
// the file is as it was.
int32_t writeLicenseValues(int32_t handle, const LicenseValues &values);
