#pragma once

#include "license_model/json_reader.h"
#include "license_model/license_changes.h"

#include <vector>

// Reads the changes "vestlock apply" takes (see its --help): the arrays "char", "num", "date" and
// "ids" that "vestlock show --json" prints, whole or in part, and members named by field. Every
// problem found is appended, so all of them can be reported at once.
LicenseChanges changesFromJson(const JsonValue &root, std::vector<InputProblem> &problems);
