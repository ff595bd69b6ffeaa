// The tool's JSON and CSV readers: what they accept, and where they say a malformed input breaks.
#include "license_model/json_reader.h"
#include "license_model/utf8_text.h"
#include "vestlock_tool/csv_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonReader, ReadsValuesWithTheirLines)
{
    // The input starts with a UTF-8 byte order mark, which is skipped, and holds the key 'a'
    // twice, a negative number with an exponent and a surrogate-pair escape.
    const auto parsed =
        readJson("\xEF\xBB\xBF{\n \"a\": [1, -0.5e3, true, null],\n \"b\": \"x\\u00e9\\ud83d\\ude00\\n\",\n"
                 " \"a\": {}\n}");
    const auto *root = std::get_if<JsonValue>(&parsed);
    ASSERT_NE(root, nullptr) << std::get<JsonError>(parsed).message;
    ASSERT_EQ(root->members.size(), 3u); // duplicates are kept for the reader of the values to refuse
    const JsonValue &a = root->members[0].value;
    EXPECT_EQ(a.line, 2);
    ASSERT_EQ(a.items.size(), 4u);
    // Numbers keep their source text, so whoever reads them decides which range and form to
    // accept.
    EXPECT_EQ(a.items[1].text, "-0.5e3");
    EXPECT_EQ(a.items[2].type, JsonValue::Type::Boolean);
    EXPECT_EQ(a.items[3].type, JsonValue::Type::Null);
    EXPECT_EQ(root->members[1].value.text, "x\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_EQ(root->members[1].value.line, 3);
    EXPECT_EQ(root->members[2].value.line, 4);
}

// Hexadecimal digits of \u escapes in either case, a surrogate pair included, and the UTF-8 rule
// every way in shares.
TEST(JsonReader, EscapesTakeHexDigitsInEitherCase)
{
    const auto parsed = readJson("[\"\\u00E9\\u00c9\\uD83D\\uDE00\\u00Ff\"]");
    const auto *root = std::get_if<JsonValue>(&parsed);
    ASSERT_NE(root, nullptr) << std::get<JsonError>(parsed).message;
    EXPECT_EQ(root->items[0].text, "\xC3\xA9\xC3\x89\xF0\x9F\x98\x80\xC3\xBF");
    EXPECT_TRUE(std::holds_alternative<JsonError>(readJson("[\"\\u00G0\"]")));

    EXPECT_TRUE(isUtf8("plain \xC3\xA9 \xF0\x9F\x98\x80"));
    // Refused in turn: a lone Latin-1 byte, a cut-off two-byte lead, an overlong encoding, an
    // encoded surrogate and a code point above U+10FFFF.
    for (const std::string bad : {"\xE9", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(isUtf8(bad)) << bad;
}

TEST(JsonReader, MalformedInputNamesLineAndColumn)
{
    struct Case {
        std::string text;
        int line, column;
        std::string message;
    };
    const Case cases[] = {
        {"", 1, 1, "unexpected end of input"},
        {"{\"a\": 1,\n \"b\" 2}", 2, 6, "expected ':'"},
        {"{\"a\": [1, 2}", 1, 12, "expected ',' or ']'"},
        {"{\"a\": 1}\n{}", 2, 1, "unexpected text after"},
        {"{\n\n  'a': 1}", 3, 3, "expected a member name"},
        {"[\"abc\n\"]", 1, 6, "a text is not closed"},
        {"[01]", 1, 3, "a number may not start with 0"},
        {"[1.]", 1, 4, "a number needs digits after '.'"},
        {"[-]", 1, 3, "a number needs digits"},
        {"[\"\\x\"]", 1, 4, "unknown escape"},
        {"[\"\\ud800\"]", 1, 9, "a high surrogate must be followed"},
        {"[\"\\udc00\"]", 1, 9, "\\udc00 is half of a surrogate pair"},
        {"[\"\xC3(\"]", 1, 3, "a text holds bytes that are not UTF-8"},
        {"[\"\t\"]", 1, 3, "a control character"},
        {"[tru]", 1, 2, "unexpected character 't'"},
        {"{\"a\": 1,}", 1, 9, "expected a member name"},
        {std::string(65, '[') + std::string(65, ']'), 1, 65, "nested deeper than 64 levels"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = readJson(c.text);
        const auto *error = std::get_if<JsonError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->column, c.column);
        // rfind(prefix, 0) == 0 holds only when the message starts with the expected words,
        // leaving room for more detail after them.
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
    }
    // 64 levels of nesting are accepted, while 65 fail at the 65th '['.
    EXPECT_TRUE(std::holds_alternative<JsonValue>(readJson(std::string(64, '[') + std::string(64, ']'))));
}

TEST(JsonReader, WholeNumbersWithinSigned32BitsOnly)
{
    struct Case {
        std::string literal;
        bool accepted;
        int32_t value;
    };
    // -0 is accepted as 0, while a fraction or exponent is refused even when its value is whole,
    // as with 1.0 or 1e2.
    const Case cases[] = {
        {"0", true, 0},
        {"-2147483648", true, INT32_MIN},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"1.0", false, 0},
        {"1e2", false, 0},
        {"-0", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.literal);
        const JsonValue value = std::get<JsonValue>(readJson(c.literal));
        int32_t number = 12345;
        std::string problem;
        EXPECT_EQ(jsonInt32(value, number, problem), c.accepted) << problem;
        if (c.accepted) {
            EXPECT_EQ(number, c.value);
        } else {
            // Every refusal must come with a reason in problem.
            EXPECT_FALSE(problem.empty());
        }
    }
    int32_t number;
    std::string problem;
    EXPECT_FALSE(jsonInt32(std::get<JsonValue>(readJson("\"5\"")), number, problem));
    EXPECT_EQ(problem, "expected a number, not a text");
}

// Flattens parsed records to their field texts so that rows compare as plain vectors.
std::vector<std::vector<std::string>> texts(const CsvRecords &records)
{
    std::vector<std::vector<std::string>> out;
    for (const auto &record : records) {
        out.emplace_back();
        for (const auto &field : record.fields)
            out.back().emplace_back(field.text);
    }
    return out;
}

TEST(CsvReader, ReadsQuotedCommasLineBreaksQuotesBomAndBothLineEnds)
{
    using Rows = std::vector<std::vector<std::string>>;
    struct Case {
        std::string text;
        Rows rows;
        std::vector<int> lines; // of each record
    };
    const Case cases[] = {
        {"a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"\xEF\xBB\xBFname,x\r\n", {{"name", "x"}}, {1}},
        {"\"a,b\",\"say \"\"hi\"\"\"\n", {{"a,b", "say \"hi\""}}, {1}},
        {"\"two\r\nlines\",x\nnext,y\n", {{"two\r\nlines", "x"}, {"next", "y"}}, {1, 3}},
        {"a,,\n,\n", {{"a", "", ""}, {"", ""}}, {1, 2}},
        {"a\n\n\r\nb\n", {{"a"}, {"b"}}, {1, 4}},
        {"\"\"\n", {{""}}, {1}},
        {" a , b \n", {{" a ", " b "}}, {1}},
        {"", {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = readCsv(c.text);
        const auto *records = std::get_if<CsvRecords>(&parsed);
        ASSERT_NE(records, nullptr) << std::get<CsvError>(parsed).message;
        EXPECT_EQ(texts(*records), c.rows);
        std::vector<int> lines;
        for (const auto &record : *records)
            lines.push_back(record.line);
        EXPECT_EQ(lines, c.lines);
    }
    // A field after a quoted line break starts on a later line than its record.
    const auto records = std::get<CsvRecords>(readCsv("h1,h2,h3\n\"1\n2\n3\",x,y\n"));
    EXPECT_EQ(records[1].fields[0].line, 2);
    EXPECT_EQ(records[1].fields[1].line, 4);
}

TEST(CsvReader, MalformedQuotesNameTheirLine)
{
    struct Case {
        std::string text;
        int line;
        std::string message;
    };
    const Case cases[] = {
        {"a,b\n\"open,\nstill open\n", 2, "a field opened by '\"' on this line is never closed"},
        {"a,b\n\"x\"y,z\n", 2, "a quoted field must end at its closing"},
        {"a,b\nx\"y,z\n", 2, "a field holding '\"' must be put in quotes"},
        {"\"multi\nline\"\"\" tail\n", 2, "a quoted field must end at its closing"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = readCsv(c.text);
        const auto *error = std::get_if<CsvError>(&parsed);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->line, c.line);
        EXPECT_EQ(error->message.rfind(c.message, 0), 0u) << error->message;
    }
}

} // namespace
