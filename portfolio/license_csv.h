#pragma once

#include "portfolio/portfolio_store.h"

#include <string>
#include <string_view>
#include <vector>

// Licenses as text another program reads: a text another program wrote (a file name above all)
// may hold any bytes; none of them can break a line or a CSV row.

// bytes with every control character and every byte outside well-formed UTF-8 as \xHH, and the
// backslash doubled, so an escape in the output is always one.
std::string printableText(std::string_view bytes);

// One CSV row (RFC 4180): each cell printable, quoted when it holds a comma, a quote or a space
// at either end, quotes doubled; CR LF at the end.
std::string csvRow(const std::vector<std::string> &cells);

// The column a field heads in CSV: its caption, "num:Product Serial Number" where two kinds share
// it, its key where it has none.
std::string fieldColumn(FieldRef field);

// The header row (File, Status, Signed By, then every field), a row per license, and both.
std::string licensesCsvHeader();
std::string licensesCsvRows(const std::vector<LicenseRecord> &records);
std::string licensesCsv(const std::vector<LicenseRecord> &records);
