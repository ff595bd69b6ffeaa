/*
 * Maps between the three field kinds' variables, their keys such as "num.5" and the captions the
 * field catalogue gives them, and turns a name a person typed into a field. Lookups walk the
 * shared kinds table and fieldCatalogue(), matching names after foldedCase and withoutBlanks.
 * findField tries a key first, then a caption with an optional kind prefix. When that fails, its
 * message uses qualifiedCaption and the suggestions from nearCaptions, which ranks captions by
 * editDistance.
 */
#include "license_model/field_names.h"

#include "license_model/value_text.h"

#include <vestlock.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace {

struct KindName {
    FieldKind kind;
    const char *name;
    int32_t count;
};

// Table order (char, num, date) sets the order of allFields and of the key prefixes findField
// tries; count is how many variables the kind has, numbered from 1.
constexpr std::array<KindName, 3> kinds{{
    {FieldKind::Character, "char", VL_CHAR_VARIABLES},
    {FieldKind::Number, "num", VL_NUM_VARIABLES},
    {FieldKind::Date, "date", VL_DATE_VARIABLES},
}};

const KindName &kindName(FieldKind kind)
{
    for (const auto &k : kinds)
        if (k.kind == kind)
            return k;
    return kinds[0];
}

// "char:Product Serial Number" for a caption that more than one kind shows, else the caption alone.
std::string qualifiedCaption(const CatalogueEntry &entry)
{
    // Counts every catalogue entry with a kind whose folded caption equals this one, the entry
    // itself included, so a count above 1 means the caption is shared; the returned text keeps the
    // catalogue's own case.
    const std::string caption = foldedCase(entry.caption);
    int shown = 0;
    for (const auto &other : fieldCatalogue())
        if (other.kind != FieldKind::None && foldedCase(other.caption) == caption)
            ++shown;
    const std::string name = entry.caption;
    return shown > 1 ? std::string(kindName(entry.kind).name) + ":" + name : name;
}

std::size_t editDistance(const std::string &a, const std::string &b)
{
    // Levenshtein distance in one row: row[j] is the cost of a[0..i) against b[0..j), and diagonal
    // holds the previous row's row[j-1]. "serial" against "serail" gives 2, two substitutions.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Captions near an unknown name: those that contain it or that it contains, or a few typos away.
std::string nearCaptions(const std::string &name)
{
    // Callers pass the folded name. A caption qualifies when one contains the other (names of 3
    // characters or more, ranked 0) or when it is within max(2, length/4) edits, so a 12-character
    // name allows 3. The stable sort keeps catalogue order among equal ranks, and at most 6 are
    // listed.
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const auto &entry : fieldCatalogue()) {
        if (entry.kind == FieldKind::None)
            continue;
        const std::string caption = foldedCase(entry.caption);
        const std::size_t distance = editDistance(name, caption);
        const bool contains =
            name.size() >= 3 && (caption.find(name) != std::string::npos || name.find(caption) != std::string::npos);
        if (contains || distance <= std::max<std::size_t>(2, name.size() / 4))
            near.emplace_back(contains ? 0 : distance, "\"" + qualifiedCaption(entry) + "\"");
    }
    std::stable_sort(near.begin(), near.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    std::string text;
    for (std::size_t i = 0; i < near.size() && i < 6; ++i)
        text += (i ? ", " : "") + near[i].second;
    return text;
}

} // namespace

std::string foldedCase(std::string_view text)
{
    // Each byte goes through std::tolower; the cast to unsigned char keeps bytes above 0x7F from
    // reaching tolower as negative values.
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view withoutBlanks(std::string_view text)
{
    // Only spaces and tabs are trimmed; the result views the caller's characters, so it must not
    // outlive them.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::string fieldKey(FieldRef field)
{
    return std::string(kindName(field.kind).name) + "." + std::to_string(field.variable);
}

std::string fieldCaption(FieldRef field)
{
    for (const auto &entry : fieldCatalogue())
        if (entry.kind == field.kind && entry.variable == field.variable)
            return entry.caption;
    return {};
}

std::string fieldLabel(FieldRef field)
{
    const std::string caption = fieldCaption(field);
    return caption.empty() ? fieldKey(field) : fieldKey(field) + " " + caption;
}

std::vector<FieldRef> allFields()
{
    std::vector<FieldRef> fields;
    for (const auto &k : kinds)
        for (int32_t v = 1; v <= k.count; ++v)
            fields.push_back({k.kind, v});
    return fields;
}

FieldLookup findField(std::string_view rawName)
{
    const std::string_view name = withoutBlanks(rawName);
    const std::string folded = foldedCase(name);
    if (folded.empty())
        return {std::nullopt, "an empty field name"};

    // A key: kind, '.', variable number.
    for (const auto &k : kinds) {
        // A text that starts like a key but whose rest is not a decimal number, such as "char.x",
        // is not refused here but falls through to the caption lookup.
        const std::string prefix = std::string(k.name) + ".";
        if (!folded.starts_with(prefix))
            continue;
        if (const auto number = parseDecimal(std::string_view(folded).substr(prefix.size()))) {
            const int32_t variable = *number;
            if (variable < 1 || variable > k.count)
                return {std::nullopt, "no field " + std::string(name) + ": " + k.name + " fields are " + prefix +
                                          "1 to " + prefix + std::to_string(k.count)};
            return {FieldRef{k.kind, variable}, {}};
        }
    }

    // A caption, perhaps after a kind and ':'.
    std::optional<FieldKind> wanted;
    std::string caption = folded;
    // Text before the first colon is a kind prefix only when it equals a kind's name; otherwise
    // the whole text, colon included, is matched as a caption.
    if (const auto colon = folded.find(':'); colon != std::string::npos) {
        const std::string prefix(withoutBlanks(std::string_view(folded).substr(0, colon)));
        for (const auto &k : kinds)
            if (prefix == k.name)
                wanted = k.kind;
        if (wanted)
            caption = withoutBlanks(std::string_view(folded).substr(colon + 1));
    }
    // Every entry with a matching kind and caption is collected, so a caption that several kinds
    // show, given without a prefix, comes out ambiguous rather than taking the first.
    std::vector<const CatalogueEntry *> matches;
    for (const auto &entry : fieldCatalogue())
        if (entry.kind != FieldKind::None && (!wanted || entry.kind == *wanted) && foldedCase(entry.caption) == caption)
            matches.push_back(&entry);

    if (matches.size() == 1)
        return {FieldRef{matches[0]->kind, matches[0]->variable}, {}};
    if (matches.size() > 1) {
        std::string problem = "the field name \"" + std::string(name) + "\" is ambiguous; say which: ";
        for (std::size_t i = 0; i < matches.size(); ++i)
            problem += (i ? " or \"" : "\"") + qualifiedCaption(*matches[i]) + "\" (" +
                       fieldKey({matches[i]->kind, matches[i]->variable}) + ")";
        return {std::nullopt, problem};
    }
    std::string problem = "unknown field \"" + std::string(name) + "\"";
    // Suggestions are sought with the caption part, folded and without a kind prefix; when none is
    // near, the message explains the two ways to name a field.
    if (const std::string near = nearCaptions(caption); !near.empty())
        problem += "; did you mean " + near + "?";
    else
        problem += "; a field is named char.N, num.N, date.N or by its caption (vestlock fields lists them)";
    return {std::nullopt, problem};
}
