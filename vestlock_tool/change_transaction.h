#pragma once

#include "license_changes.h"

#include <vestlock.h>

#include <cstdint>
#include <vector>

struct ApplyResult {
    int32_t code = VL_OK;               // the library's code of the save; VL_OK also when problems stopped it
    std::vector<InputProblem> problems; // what the file refused (an ID to remove that it lacks...)
};

// Makes every change on the open handle in one transaction and commits it. With any problem the
// transaction is rolled back and the file is untouched. After VL_ERR_CHANGED the caller may open
// the file again and apply the same changes once more.
ApplyResult applyChanges(int32_t handle, const LicenseChanges &changes);
