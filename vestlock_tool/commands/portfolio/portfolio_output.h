#pragma once

#include "portfolio/license_csv.h"
#include "portfolio/portfolio_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the portfolio subcommands print licenses and their history: aligned rows, CSV and JSON. A
// text another program wrote (a file name above all) may hold any bytes; none of them can break a
// line, a CSV row or a JSON document.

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
