/*
 * Reads a typed search line into a LicenseQuery. searchWords splits the line on blanks and tabs
 * outside double quotes. parseSearch then files each word, by the prefix before its first colon,
 * as free text, a computer ID, or text to look for in one field.
 */
#include "portfolio/license_search.h"

#include "license_model/field_names.h"
#include "license_model/value_text.h"

#include <vector>

namespace {

std::vector<std::string> searchWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    for (const char c : text) {
        // A quote switches quoting and marks a word as begun, so "" gives an empty word, which
        // parseSearch then drops.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

// The field a prefix names, when it names one.
std::optional<FieldRef> prefixField(const std::string &prefix)
{
    if (prefix == "company")
        return FieldRef{FieldKind::Character, 1};
    if (prefix == "user")
        return FieldRef{FieldKind::Character, 2};
    if (prefix == "serial")
        return FieldRef{FieldKind::Character, 8};
    // A key, not a caption: a caption's blanks would split the word.
    if (prefix.find('.') == std::string::npos)
        return std::nullopt;
    return findField(prefix).field;
}

} // namespace

std::string parseSearch(std::string_view text, LicenseQuery &query)
{
    for (const std::string &word : searchWords(text)) {
        const auto colon = word.find(':');
        // A leading colon, as in ":abc", counts as no prefix, and the whole word is text.
        if (colon == std::string::npos || colon == 0) {
            if (!word.empty())
                query.anyText.push_back(word);
            continue;
        }
        // Only the prefix is case folded; the value keeps the case it was typed in.
        const std::string prefix = foldedCase(word.substr(0, colon));
        const std::string value = word.substr(colon + 1);
        if (prefix == "computer") {
            // "computer:" with no ID yet is skipped. A later computer word replaces the ID of an
            // earlier one.
            if (value.empty())
                continue;
            const auto id = parseDecimal(value);
            // Returns at once, and the words before this one stay in query.
            if (!id)
                return "computer:" + value + ": a computer ID is a whole number";
            query.computerId = *id;
        } else if (const auto field = prefixField(prefix)) {
            if (!value.empty())
                query.contains.push_back({*field, value});
        } else {
            // An unknown prefix keeps the whole word, colon included, as text: "http:x" is
            // searched as it stands.
            query.anyText.push_back(word);
        }
    }
    return {};
}
