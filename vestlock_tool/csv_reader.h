#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct CsvField {
    std::string text;
    int line = 0; // the line the field starts on; a quoted field may run over several
};

struct CsvRecord {
    int line = 0;
    std::vector<CsvField> fields;
};

struct CsvError {
    int line = 0;
    std::string message;
};

// Reads comma-separated records as RFC 4180 describes them: fields in double quotes may hold
// commas, line breaks and doubled quotes. Lines end in CR LF or LF; a UTF-8 byte-order mark at the
// start is skipped; blank lines are skipped. A line break inside quotes is kept as it was written.
std::variant<std::vector<CsvRecord>, CsvError> readCsv(std::string_view text);
