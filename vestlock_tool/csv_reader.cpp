/*
 * Splits CSV text into records of fields in one pass over a string_view, counting lines so that
 * each record, each field and each error carries the line it starts on. Blank lines between
 * records are skipped and a UTF-8 byte-order mark is dropped. The first malformed field stops the
 * read with a CsvError instead of returning a partial table.
 */
#include "csv_reader.h"

std::variant<CsvRecords, CsvError> readCsv(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);

    CsvRecords records;
    int line = 1;
    std::size_t pos = 0;
    // Gives the length of a line end at a position: 1 for LF, 2 for CR LF and 0 otherwise, so a
    // lone CR is ordinary text.
    const auto lineEndAt = [&](std::size_t at) -> std::size_t {
        if (at < text.size() && text[at] == '\n')
            return 1;
        if (at + 1 < text.size() && text[at] == '\r' && text[at + 1] == '\n')
            return 2;
        return 0;
    };

    while (pos < text.size()) {
        if (const std::size_t end = lineEndAt(pos)) { // a blank line
            pos += end;
            ++line;
            continue;
        }
        CsvRecord &record = records.emplace_back();
        record.line = line;
        // Each pass takes one field; a comma continues the record, while a line end or the end of
        // the text closes it. E.g. "a,\n" gives the two fields "a" and "".
        for (;;) {
            CsvField &field = record.fields.emplace_back();
            field.line = line;
            if (pos < text.size() && text[pos] == '"') {
                // opened keeps the line where the quote started for the error, since line moves on
                // over breaks inside the quotes.
                const int opened = line;
                ++pos;
                for (;;) {
                    if (pos >= text.size())
                        return CsvError{opened, "a field opened by '\"' on this line is never closed"};
                    const char c = text[pos];
                    if (c == '"') {
                        if (pos + 1 < text.size() && text[pos + 1] == '"') {
                            field.text += '"';
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    // Only LF advances the count; the CR of a CR LF inside quotes stays in the
                    // text.
                    if (c == '\n')
                        ++line;
                    field.text += c;
                    ++pos;
                }
                // After the closing quote only a comma, a line end or the end of the text may
                // follow, so "ab"c is refused.
                if (pos < text.size() && text[pos] != ',' && !lineEndAt(pos))
                    return CsvError{line, "a quoted field must end at its closing '\"' (write a quote inside as \"\")"};
            } else {
                while (pos < text.size() && text[pos] != ',' && !lineEndAt(pos)) {
                    // A quote anywhere in an unquoted field is refused, e.g. a"b.
                    if (text[pos] == '"')
                        return CsvError{line, "a field holding '\"' must be put in quotes, the quote doubled"};
                    field.text += text[pos++];
                }
            }
            if (pos < text.size() && text[pos] == ',') {
                ++pos;
                continue;
            }
            if (const std::size_t end = lineEndAt(pos)) {
                pos += end;
                ++line;
            }
            break;
        }
    }
    return records;
}
