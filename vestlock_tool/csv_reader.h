#pragma once

#include "wiping_allocator.h"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A table's cells may be passwords: their memory is wiped when it is freed.
using CsvText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

struct CsvField {
    CsvText text;
    int line = 0; // the line the field starts on; a quoted field may run over several
};

struct CsvRecord {
    int line = 0;
    std::vector<CsvField, WipingAllocator<CsvField>> fields;
};

struct CsvError {
    int line = 0;
    std::string message;
};

using CsvRecords = std::vector<CsvRecord, WipingAllocator<CsvRecord>>;

// Reads comma-separated records as RFC 4180 describes them: fields in double quotes may hold
// commas, line breaks and doubled quotes. Lines end in CR LF or LF; a UTF-8 byte-order mark at the
// start is skipped; blank lines are skipped. A line break inside quotes is kept as it was written.
// Each cell is built where it stays, so no copy of it is left on the way.
std::variant<CsvRecords, CsvError> readCsv(std::string_view text);
