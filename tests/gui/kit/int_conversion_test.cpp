/*
 * Checks parseInteger, which reads a 32-bit signed integer from decimal or hexadecimal text and
 * gives nothing when it refuses. Also checks StrToInt, which returns the same value or throws
 * AppError naming the text. One sign may come first, after leading blanks only. Hexadecimal starts
 * with "$", "x", "X", "0x" or "0X" and takes at most eight digits as a 32-bit pattern.
 */
#include "gui/kit/app_error.h"
#include "gui/kit/int_conversion.h"

#include "qt_printers.h"
#include "support/param_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct IntCase {
    const char *text;
    std::optional<int32_t> expected;
};

void PrintTo(const IntCase &c, std::ostream *os)
{
    *os << '"' << c.text << '"';
}

// Worked numbers: "$FFFFFFFF" is the pattern of -1, so "-$FFFFFFFF" is 1, and "$80000000" is
// INT32_MIN. The digit count limits hexadecimal, not the value: "$000000001" has nine digits and
// is refused though it is 1, while decimal "0002147483647" is accepted with its leading zeros.
const IntCase intCases[] = {
    // decimal
    {"0", 0},
    {"7", 7},
    {"007", 7},
    {"+5", 5},
    {"-0", 0},
    {"2147483647", INT32_MAX},
    {"-2147483648", INT32_MIN},
    {"0002147483647", INT32_MAX},
    {"2147483648", std::nullopt},
    {"-2147483649", std::nullopt},
    {"99999999999999999999", std::nullopt},
    // blanks: leading ones are skipped, nothing may follow
    {" 7", 7},
    {"   -12", -12},
    {"7 ", std::nullopt},
    {"- 7", std::nullopt},
    {"  ", std::nullopt},
    {"", std::nullopt},
    {"\t7", std::nullopt},
    // signs
    {"+-1", std::nullopt},
    {"--1", std::nullopt},
    {"+", std::nullopt},
    {"-", std::nullopt},
    // hexadecimal, every prefix
    {"$FFFFFFFF", -1},
    {"$7FFFFFFF", INT32_MAX},
    {"$80000000", INT32_MIN},
    {"$ff", 255},
    {"$00000001", 1},
    {"$100000000", std::nullopt},
    {"$000000001", std::nullopt},
    {"x7", 7},
    {"X7", 7},
    {"0x1F", 31},
    {"0X7", 7},
    {"-$10", -16},
    {"+$10", 16},
    {"-$FFFFFFFF", 1},
    {" $a", 10},
    {"$", std::nullopt},
    {"x", std::nullopt},
    {"0x", std::nullopt},
    {"$G", std::nullopt},
    {"$1 ", std::nullopt},
    {"$-1", std::nullopt},
    {"0x0x1", std::nullopt},
    {"00x1", std::nullopt},
    // other text
    {"1e3", std::nullopt},
    {"1.0", std::nullopt},
    {"12a", std::nullopt},
    {"\xd9\xa3", std::nullopt}, // ARABIC-INDIC DIGIT THREE: only ASCII digits count
};

class ParseIntegerTable : public ::testing::TestWithParam<IntCase> {};

TEST_P(ParseIntegerTable, GivesValueOrRefuses)
{
    const IntCase &c = GetParam();
    EXPECT_EQ(parseInteger(QString::fromUtf8(c.text)), c.expected) << "text: '" << c.text << "'";
}

INSTANTIATE_TEST_SUITE_P(IntConversion, ParseIntegerTable, ::testing::ValuesIn(intCases),
                         [](const testing::TestParamInfo<IntCase> &info) {
                             // Names each case from its index and its text.
                             return readableParamName(info.index, info.param.text);
                         });

TEST(StrToInt, ReturnsTheValueOrRaisesWithTheTextAsGiven)
{
    EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
    EXPECT_EQ(StrToInt(" 42"), 42);

    // The message quotes the text unchanged, blanks included, as the expected " +-1 " shows.
    for (const char *text : {"7 ", "", "abc", " +-1 "}) {
        try {
            StrToInt(QString::fromUtf8(text));
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const AppError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
        }
    }
}

} // namespace
