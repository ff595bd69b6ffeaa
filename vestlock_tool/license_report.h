#pragma once

#include "license_model/field_names.h"
#include "license_model/license_values.h"

#include <string>

// The two printed forms of everything a license file holds (read by the license session).

// One variable per line, key, caption and value ("char.1 Company Name: ACME", "char.22: ",
// "date.1 Soft Expiration Date: 12/31/2030"), then "id 1: ..." per computer ID.
std::string formatText(const LicenseValues &contents);

// A field's value as formatText shows it: control bytes and backslashes in texts escaped so every
// value stays on its own line, dates as MONTH/DAY/YEAR, "Last Used Time" as HOURS:MINUTES:SECONDS.
std::string shownValueText(const LicenseValues &contents, FieldRef field);
