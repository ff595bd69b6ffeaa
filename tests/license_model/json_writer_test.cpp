// The JSON writer every document of the tool goes through.
#include "license_model/json_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, StringEscapesWhatJsonForbidsAndKeepsUtf8)
{
    struct Case {
        std::string bytes;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain text 123", R"("plain text 123")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b", R"("a\\b")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x01\x1f\x7f", 3), R"("\u0001\u001f\u007f")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"ä€😀", "\"ä€😀\""},                                    // 2, 3 and 4 byte sequences pass through
        {"\xe9t\xe9", R"("\u00e9t\u00e9")"},                   // Latin-1 bytes
        {"ok\xc3", R"("ok\u00c3")"},                           // sequence cut off at the end
        {"\xc3(", R"("\u00c3(")"},                             // lead byte without continuation
        {"\xc0\xaf", R"("\u00c0\u00af")"},                     // overlong form of '/'
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},           // UTF-16 surrogate
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"}, // above U+10FFFF
        {"\x80x", R"("\u0080x")"},                             // stray continuation byte
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonString(c.bytes), c.json);
    }
}

TEST(JsonWriter, LicenseJsonHoldsEveryValueInVariableOrder)
{
    LicenseValues values;
    values.chars[0] = "A \"q\"\n\xe9";
    values.nums[28] = -1;
    values.dates[0] = {12, 31, 2030};
    values.ids = {42, -7};
    const std::string json = licenseJson(values);
    EXPECT_EQ(json.substr(0, 36), "{\n  \"char\": [\"A \\\"q\\\"\\n\\u00e9\", \"\", ");
    EXPECT_NE(json.find(", -1],\n  \"date\": [{\"month\": 12, \"day\": 31, \"year\": 2030}, {\"month\": 0"),
              std::string::npos);
    EXPECT_TRUE(json.ends_with(",\n  \"ids\": [42, -7]\n}\n")) << json;
    EXPECT_EQ(jsonList(std::vector<int32_t>{}, jsonNumber), "[]");
}

} // namespace
