// The changes "vestlock apply" and "vestlock issue" read: every accepted form, and every problem
// listed with its line.
#include "license_model/changes_json.h"

#include <gtest/gtest.h>

namespace {

// Parses the text, records a failure if it is not valid JSON, and converts the value, adding any
// problems found to the list.
LicenseChanges changesOf(const std::string &json, std::vector<InputProblem> &problems)
{
    const auto parsed = readJson(json);
    EXPECT_TRUE(std::holds_alternative<JsonValue>(parsed)) << std::get<JsonError>(parsed).message;
    return changesFromJson(std::get<JsonValue>(parsed), problems);
}

TEST(LicenseChanges, TakesTheShowJsonFormWholeOrInPartAndNamedFields)
{
    std::vector<InputProblem> problems;
    // The text mixes the three forms: lists by kind, fields named by caption, and captions
    // prefixed with their kind.
    const LicenseChanges changes = changesOf(R"({
        "char": ["ACME", null, "Main St"],
        "num": [null, 0, 0, 0, 0, 0, 0, 2],
        "date": [{"month": 14, "day": 30, "year": 0}],
        "ids": [4242, -1],
        "Expiration Type": "annual",
        "num:Product Serial Number" : 9,
        "Hard Expiration Date": "2/29/2028",
        "Last Used Time": "23:59:0",
        "date:User-Defined Field 1": {"year": 1, "month": 2, "day": 3}
    })",
                                             problems);
    for (const auto &p : problems)
        ADD_FAILURE() << p.line << ": " << p.where << ": " << p.message;

    // List entries are numbered from 1, so the first element of "char" is char.1.
    ASSERT_NE(changes.find({FieldKind::Character, 1}), nullptr);
    EXPECT_EQ(changes.find({FieldKind::Character, 1})->text, "ACME");
    EXPECT_EQ(changes.find({FieldKind::Character, 2}), nullptr); // null keeps the value
    EXPECT_EQ(changes.find({FieldKind::Character, 3})->text, "Main St");
    EXPECT_EQ(changes.find({FieldKind::Character, 9})->text, "annual");
    // The prefix "num:" picks the Number field for a caption that alone is ambiguous (see the test
    // below). The null at num.1 in the list keeps it from counting as given twice, so the value is
    // 9.
    EXPECT_EQ(changes.find({FieldKind::Number, 1})->number, 9);
    EXPECT_EQ(changes.find({FieldKind::Number, 2})->number, 0);
    EXPECT_EQ(changes.find({FieldKind::Number, 9}), nullptr); // beyond the shorter list
    // The "num" list has eight entries; the eighth, 2, is compared with the ID count instead of
    // being stored as a field.
    EXPECT_EQ(changes.find({FieldKind::Number, 8}), nullptr); // the count is checked, never set
    ASSERT_TRUE(changes.idCount);
    // The "ids" list of two IDs gives a count of 2 and replaces the license's IDs instead of
    // adding to them.
    EXPECT_EQ(changes.idCount->number, 2);
    EXPECT_EQ(changes.find({FieldKind::Date, 1})->date, (std::array<int32_t, 3>{14, 30, 0})); // stored as given
    EXPECT_EQ(changes.find({FieldKind::Date, 2})->date, (std::array<int32_t, 3>{2, 29, 2028}));
    // Last Used Time, date.4, keeps its time in the same three numbers: hour, minute, second.
    EXPECT_EQ(changes.find({FieldKind::Date, 4})->date, (std::array<int32_t, 3>{23, 59, 0}));
    EXPECT_EQ(changes.find({FieldKind::Date, 5})->date, (std::array<int32_t, 3>{2, 3, 1}));
    EXPECT_EQ(changes.find({FieldKind::Date, 2})->line, 8);
    EXPECT_TRUE(changes.replaceIds);
    ASSERT_EQ(changes.addIds.size(), 2u);
    EXPECT_EQ(changes.addIds[1].id, -1);
}

TEST(LicenseChanges, NumberGivenInTheListAndByNameIsGivenTwice)
{
    std::vector<InputProblem> problems;
    changesOf("{\"num\": [7],\n \"num.1\": 9}", problems);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].line, 2);
    EXPECT_EQ(problems[0].where, "num.1 Product Serial Number");
    EXPECT_EQ(problems[0].message, "given twice (as \"num.1\" and on line 1)");
}

TEST(LicenseChanges, EveryProblemIsListedWithItsLine)
{
    std::vector<InputProblem> problems;
    // 51 bytes, one more than the 50 a text field holds.
    const std::string tooLong(51, 'x');
    std::string thirtyZeros;
    // Thirty copies of ",0"; substr(1) drops the leading comma, which leaves a list of 30 values
    // for 29 num fields.
    for (int i = 0; i < 30; ++i)
        thirtyZeros += ",0";
    changesOf("{\n"
              "\"Compny Name\": \"x\",\n"                  // 2 unknown
              "\"Product Serial Number\": 1,\n"            // 3 ambiguous
              "\"Company Name\": 5,\n"                     // 4 wrong type
              "\"Expiration Count\": 2147483648,\n"        // 5 out of range
              "\"Expiration Limit\": 2.5,\n"               // 6 not whole
              "\"Soft Expiration Date\": \"2/30/2030\",\n" // 7 bad date
              "\"Hard Expiration Date\": \"12/31\",\n"     // 8 not a date
              "\"Last Used Time\": \"24:00:00\",\n"        // 9 bad time
              "\"User Name\": \"" +
                  tooLong +
                  "\",\n"                                     // 10 too long
                  "\"User Address 1\": \"a\\u0000b\",\n"      // 11 NUL
                  "\"char\": [1],\n"                          // 12 wrong type in list
                  "\"date\": [{\"month\": 1, \"day\": 1}],\n" // 13 date object incomplete
                  "\"num\": [" +
                  thirtyZeros.substr(1) +
                  "],\n"                                           // 14 too many
                  "\"ids\": {\"add\": [\"42\"], \"drop\": [1]},\n" // 15 bad ID, unknown member
                  "\"ids\": [1]\n"                                 // 16 twice
                  "}",
              problems);
    struct Expected {
        int line;
        std::string where;
        std::string message;
    };
    const Expected expected[] = {
        {2, "", "unknown field \"Compny Name\"; did you mean \"Company Name\""},
        {3, "", "the field name \"Product Serial Number\" is ambiguous"},
        {4, "char.1 Company Name", "expected a text, not a number"},
        {5, "num.2 Expiration Count", "the number 2147483648 is out of range"},
        {6, "num.3 Expiration Limit", "expected a whole number, not 2.5"},
        {7, "date.1 Soft Expiration Date", "\"2/30/2030\" is not a date of the calendar"},
        {8, "date.2 Hard Expiration Date", "\"12/31\" is not a date MONTH/DAY/YEAR"},
        {9, "date.4 Last Used Time", "\"24:00:00\" is not a time HOURS:MINUTES:SECONDS"},
        {10, "char.2 User Name", "a text of 51 bytes; at most 50 fit"},
        {11, "char.3 User Address 1", "a text may not hold a NUL character"},
        {12, "char.1 Company Name", "expected a text, not a number"},
        {13, "date.1 Soft Expiration Date", "a date object needs \"month\", \"day\" and \"year\"; \"year\" is missing"},
        {14, "num", "a list of 30 values; there are 29 num fields"},
        {15, "ids.add", "computer ID: expected a number, not a text"},
        {15, "ids", "\"ids\" takes \"add\" and \"remove\", not \"drop\""},
        {16, "ids", "given twice (also on line 15)"},
    };
    // Problems come in input order; the list's own values may add more, so compare what is expected.
    std::size_t at = 0;
    for (const auto &e : expected) {
        SCOPED_TRACE(e.message);
        // Moves forward to the next problem that has the expected line and place and whose message
        // starts with the expected text; at never moves back, so the expected problems must appear
        // in this order.
        while (at < problems.size() && !(problems[at].line == e.line && problems[at].where == e.where &&
                                         problems[at].message.rfind(e.message, 0) == 0))
            ++at;
        ASSERT_LT(at, problems.size()) << "missing: line " << e.line << " " << e.where << ": " << e.message;
    }
    std::vector<InputProblem> none;
    // A JSON value that is valid but not an object is refused as a whole.
    changesOf("[1]", none);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].message, "the changes must be one JSON object {...}, not a list");
}

TEST(LicenseChanges, TextValuesConvertByTheFieldsKind)
{
    struct Case {
        FieldRef field;
        std::string text;
        bool accepted;
        int32_t number;
        std::array<int32_t, 3> date;
    };
    const FieldRef num{FieldKind::Number, 5}, date{FieldKind::Date, 1}, time{FieldKind::Date, 4};
    // Each case gives the field, the typed text, whether it is accepted and the value expected
    // when it is.
    const Case cases[] = {
        {num, "42", true, 42, {}},
        {num, "-2147483648", true, INT32_MIN, {}},
        {num, "+7", true, 7, {}},
        {num, "ten", false, 0, {}},
        {num, "4 2", false, 0, {}},
        {num, "2147483648", false, 0, {}},
        {date, "12/31/2030", true, 0, {12, 31, 2030}},
        {date, "2/29/2024", true, 0, {2, 29, 2024}},
        {date, "2/29/2100", false, 0, {}}, // not a leap year
        {date, "0/0/0", true, 0, {0, 0, 0}},
        {date, "13/1/2030", false, 0, {}},
        {date, "1/1/10000", false, 0, {}},
        {date, "1/1", false, 0, {}},
        {date, "1/1/2030/1", false, 0, {}},
        {date, "12:30:00", false, 0, {}},
        {time, "12:30:00", true, 0, {12, 30, 0}},
        {time, "0:0:0", true, 0, {0, 0, 0}},
        {time, "12:60:00", false, 0, {}},
        {time, "1/1/2030", false, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        FieldValue value;
        std::string problem;
        EXPECT_EQ(valueFromText(c.field, c.text, value, problem), c.accepted) << problem;
        if (c.accepted && c.field.kind == FieldKind::Number) {
            EXPECT_EQ(value.number, c.number);
        }
        if (c.accepted && c.field.kind == FieldKind::Date) {
            EXPECT_EQ(value.date, c.date);
        }
        // A problem is described exactly when the text is refused.
        EXPECT_EQ(problem.empty(), c.accepted);
    }
    FieldValue text;
    std::string problem;
    // A Character field takes 50 bytes but not 51.
    EXPECT_TRUE(valueFromText({FieldKind::Character, 1}, std::string(50, 'x'), text, problem));
    EXPECT_FALSE(valueFromText({FieldKind::Character, 1}, std::string(51, 'x'), text, problem));
}

TEST(LicenseChanges, IdsAreSeparatedByBlanksOrSemicolons)
{
    struct Case {
        std::string text;
        bool accepted;
        std::vector<int32_t> ids;
    };
    // An empty text is accepted and gives no IDs; "99999999999" does not fit in 32 bits and is
    // refused.
    const Case cases[] = {
        {"", true, {}},
        {"4242", true, {4242}},
        {"1 2;3 ; -4;;", true, {1, 2, 3, -4}},
        {" 7\t8 ", true, {7, 8}},
        {"1,2", false, {}},
        {"x", false, {}},
        {"99999999999", false, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int32_t> ids;
        std::string problem;
        EXPECT_EQ(idsFromText(c.text, ids, problem), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(ids, c.ids);
        }
    }
}

} // namespace
