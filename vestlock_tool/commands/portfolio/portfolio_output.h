#pragma once

#include "portfolio/portfolio_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the portfolio subcommands print licenses and their history: aligned rows, CSV and JSON. A
// text another program wrote (a file name above all) may hold any bytes; none of them can break a
// line, a CSV row or a JSON document.

// bytes with every control character and every byte outside well-formed UTF-8 as \xHH, and the
// backslash doubled, so an escape in the output is always one.
std::string printableText(std::string_view bytes);

// One CSV row (RFC 4180): each cell printable, quoted when it holds a comma, a quote or a space
// at either end, quotes doubled; CR LF at the end.
std::string csvRow(const std::vector<std::string> &cells);

// The column a field heads in CSV: its caption, "num:Product Serial Number" where two kinds share
// it, its key where it has none.
std::string fieldColumn(FieldRef field);

// A header row (File, Status, Signed By, then every field) and a row per license.
std::string licensesCsv(const std::vector<LicenseRecord> &records);
// [{"file", "status", "signed_by", "char.1", "char.2", "char.8", "num.1", "num.5", "num.7",
//   "date.1", "date.2"}], the dates ISO or null, every value null for a license never opened.
std::string licensesJson(const std::vector<LicenseRecord> &records);
// One aligned row per license: file, status, company, soft and hard expiration, signer.
std::string licensesTable(const std::vector<LicenseRecord> &records);

// Sorts records by field: numbers by value, dates by date, texts with ASCII case folded; then by path.
void sortRecords(std::vector<LicenseRecord> &records, std::optional<FieldRef> field);

// [{"time", "user", "file", "kind", "detail"}]
std::string eventsJson(const std::vector<PortfolioEvent> &events);
// One line per event: time, user, kind, file and, for a change, what changed.
std::string eventsText(const std::vector<PortfolioEvent> &events);
