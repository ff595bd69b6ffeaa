#pragma once

#include "portfolio/portfolio_store.h"

#include <string>
#include <vector>

// What changed between two readings of a license, as the history keeps it:
// {"changed": [{"key", "caption", "before", "after"}], "ids": {"removed": [...], "added": [...]}},
// the form "vestlock apply --json" prints. Values are texts as a record keeps them.
std::string changeJson(const std::vector<std::string> &beforeTexts, const std::vector<int32_t> &beforeIds,
                       const std::vector<std::string> &afterTexts, const std::vector<int32_t> &afterIds);

// Whether two readings differ in a value or in the computer IDs (their order aside).
bool valuesDiffer(const LicenseRecord &before, const LicenseRecord &after);
