/*
 * Checks that parseSearch turns typed search text into a LicenseQuery. Bare words and quoted
 * phrases go to anyText. A known field prefix adds a field search to contains. computer: sets
 * computerId. Each case expects an empty message back and the query's three parts as listed.
 */
#include "portfolio/license_search.h"

#include "license_model/field_names.h"

#include <gtest/gtest.h>

namespace {

// What one search text should yield: free words, field searches in order, and the computer ID if
// one was given.
struct Expected {
    std::vector<std::string> anyText;
    std::vector<std::pair<std::string, std::string>> contains; // field key, text
    std::optional<int32_t> computerId;
};

TEST(LicenseSearch, WordsBecomeTheQuerysParts)
{
    struct Case {
        const char *text;
        Expected expected;
    };
    const Case cases[] = {
        {"", {{}, {}, std::nullopt}},
        {"   ", {{}, {}, std::nullopt}},
        {"acme", {{"acme"}, {}, std::nullopt}},
        {"acme  labs", {{"acme", "labs"}, {}, std::nullopt}},
        {"\"acme labs\"", {{"acme labs"}, {}, std::nullopt}},
        {"company:acme", {{}, {{"char.1", "acme"}}, std::nullopt}},
        {"Company:\"ACME, Inc.\" user:ada", {{}, {{"char.1", "ACME, Inc."}, {"char.2", "ada"}}, std::nullopt}},
        {"SERIAL:1001", {{}, {{"char.8", "1001"}}, std::nullopt}},
        {"char.3:street num.5:5", {{}, {{"char.3", "street"}, {"num.5", "5"}}, std::nullopt}},
        {"computer:1062614849 globex", {{"globex"}, {}, 1062614849}},
        {"computer:-7", {{}, {}, -7}},
        // Being typed: a prefix alone asks nothing yet.
        {"company: computer:", {{}, {}, std::nullopt}},
        // Not a prefix: the word is text as a whole.
        {"http://x char.99:a :lead", {{"http://x", "char.99:a", ":lead"}, {}, std::nullopt}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        LicenseQuery query;
        EXPECT_EQ(parseSearch(c.text, query), "");
        EXPECT_EQ(query.anyText, c.expected.anyText);
        std::vector<std::pair<std::string, std::string>> contains;
        // Fields are compared by key, so "company:" and "Company:" both read as char.1 in the
        // cases above.
        for (const auto &part : query.contains)
            contains.emplace_back(fieldKey(part.field), part.text);
        EXPECT_EQ(contains, c.expected.contains);
        EXPECT_EQ(query.computerId, c.expected.computerId);
    }
}

TEST(LicenseSearch, AComputerIdThatIsNoNumberIsRefused)
{
    // A non-digit, trailing letters and a value past int32_t's range all fail, and computerId
    // stays unset.
    for (const char *text : {"computer:abc", "acme computer:12x", "computer:99999999999"}) {
        SCOPED_TRACE(text);
        LicenseQuery query;
        EXPECT_NE(parseSearch(text, query).find("a computer ID is a whole number"), std::string::npos);
        EXPECT_FALSE(query.computerId);
    }
}

} // namespace
