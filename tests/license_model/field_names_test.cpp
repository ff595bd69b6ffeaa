/*
 * Tests name lookup for fields. findField accepts a caption, a kind prefix with a colon before a
 * caption, or a key such as char.22, regardless of case and surrounding blanks. When it fails, it
 * gives a problem text instead of a field. A caption shared by several fields is refused, and the
 * refusal spells out each candidate. Unknown or out-of-range names get refusals that state the
 * valid range, close matches or how a field is named.
 */
#include "license_model/field_names.h"

#include <vestlock.h>

#include <gtest/gtest.h>

#include <map>

namespace {

std::string lookup(const std::string &name)
{
    const FieldLookup found = findField(name);
    // Folds both outcomes into one string, so a case can expect either a key or the start of a
    // refusal.
    return found.field ? fieldKey(*found.field) : "refused: " + found.problem;
}

TEST(FieldNames, EveryCaptionFindsItsFieldOrIsAmbiguousAndThenItsKindDecides)
{
    // Counts the fields (rows with a kind) carrying each caption; a count above 1 makes the bare
    // caption ambiguous.
    std::map<std::string, int> kindsPerCaption;
    for (const auto &entry : fieldCatalogue())
        if (entry.kind != FieldKind::None)
            ++kindsPerCaption[entry.caption];

    int ambiguous = 0;
    for (const auto &entry : fieldCatalogue()) {
        if (entry.kind == FieldKind::None)
            continue;
        SCOPED_TRACE(entry.caption);
        const FieldRef field{entry.kind, entry.variable};
        const std::string key = fieldKey(field);
        // The key's text before the dot is the kind prefix, such as "char" from "char.22".
        const std::string prefix = key.substr(0, key.find('.'));
        const FieldLookup plain = findField(entry.caption);
        if (kindsPerCaption[entry.caption] == 1) {
            ASSERT_TRUE(plain.field) << plain.problem;
            EXPECT_EQ(*plain.field, field);
        } else {
            ++ambiguous;
            EXPECT_FALSE(plain.field);
            // The refusal names each candidate in the form that is accepted.
            EXPECT_NE(plain.problem.find("\"" + prefix + ":" + entry.caption + "\" (" + key + ")"), std::string::npos)
                << plain.problem;
        }
        // Kind prefix, key, and any case or surrounding blanks always find it.
        EXPECT_EQ(lookup(prefix + ":" + entry.caption), key);
        // Blanks around the colon and at both ends are ignored.
        EXPECT_EQ(lookup(" " + prefix + " : " + entry.caption + " "), key);
        EXPECT_EQ(lookup(key), key);
        std::string upper = entry.caption;
        for (char &c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Upper case is tried only on unique captions, since an ambiguous caption is refused in
        // any spelling.
        if (kindsPerCaption[entry.caption] == 1) {
            EXPECT_EQ(lookup(upper), key);
        }
        EXPECT_EQ(fieldCaption(field), entry.caption);
    }
    EXPECT_EQ(ambiguous, 12); // "Product Serial Number" twice, "User-Defined Field 1" to "5" twice each
}

TEST(FieldNames, KeysReachEveryVariableAndOtherNamesAreRefusedWithCandidates)
{
    // There is one field per variable of each kind, including variables no catalogue row shows,
    // such as char.22.
    EXPECT_EQ(allFields().size(), std::size_t{VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES});
    struct Case {
        std::string name;
        std::string result; // the key, or the start of the refusal
    };
    const Case cases[] = {
        {"char.22", "char.22"}, // shown by no node, still a field of the file
        {"CHAR.32", "char.32"},
        {"num.29", "num.29"},
        {"Date.9", "date.9"},
        {"char.34", "refused: no field char.34: char fields are char.1 to char.33"},
        {"num.0", "refused: no field num.0"},
        {"date.10", "refused: no field date.10"},
        {"num:Company Name", "refused: unknown field \"num:Company Name\""},
        {"Compny Name", "refused: unknown field \"Compny Name\"; did you mean \"Company Name\""},
        {"User Address",
         "refused: unknown field \"User Address\"; did you mean \"User Address 1\", \"User Address 2\""},
        {"Number Fields", "refused: unknown field \"Number Fields\""}, // a group, not a field
        {"zzzzzzzzzzzzzzzz", "refused: unknown field \"zzzzzzzzzzzzzzzz\"; a field is named"},
        {"", "refused: an empty field name"},
        {"Field 10", "char.19"},
        {"hardware binding algorithm(s)", "num.20"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string result = lookup(c.name);
        // The expected text is matched as a prefix (rfind at position 0), so a refusal case fixes
        // only its opening words.
        EXPECT_EQ(result.rfind(c.result, 0), 0u) << result;
    }
    // A field without a caption is labelled by its key alone; others get the key followed by the
    // caption.
    EXPECT_EQ(fieldLabel({FieldKind::Character, 22}), "char.22");
    EXPECT_EQ(fieldLabel({FieldKind::Date, 4}), "date.4 Last Used Time");
    // date.4, the last used time, is a time field and date.3 is not.
    EXPECT_TRUE(isTimeField({FieldKind::Date, 4}));
    EXPECT_FALSE(isTimeField({FieldKind::Date, 3}));
}

} // namespace
