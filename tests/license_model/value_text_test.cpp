// The license model's conversions between text and values. The window's conventions are tested
// through its Qt adapters too (tests/platform, tests/main_form); these cases pin what both the
// window and the tool rest on, and the tool's stricter dates.
#include "license_model/value_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// One optional sign, then digits only, with leading zeros allowed. Blanks on either side, a bare
// sign, two signs, a prefix and exponent form all fail. 2147483648, one above INT32_MAX, fails the
// range check rather than wrapping.
TEST(ModelIntegers, DecimalTakesOneSignAndDigitsWithinThirtyTwoBits)
{
    const struct {
        const char *text;
        std::optional<int32_t> expected;
    } cases[] = {
        {"0", 0},
        {"007", 7},
        {"+5", 5},
        {"-2147483648", INT32_MIN},
        {"2147483647", INT32_MAX},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"$10", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseDecimal(c.text), c.expected) << "'" << c.text << "'";
}

// Adds leading spaces and the hexadecimal prefixes $, 0x and X, with the sign before the prefix.
// Hex digits are taken as 32 bits, so $FFFFFFFF is -1 and $80000000 is INT32_MIN. Nine hex digits
// fail. A trailing blank or a leading tab still fails.
TEST(ModelIntegers, UserTextAddsLeadingBlanksAndHexadecimal)
{
    const struct {
        const char *text;
        std::optional<int32_t> expected;
    } cases[] = {
        {"  42", 42},
        {"$FF", 255},
        {"-0x10", -16},
        {"X7fffffff", INT32_MAX},
        {"$FFFFFFFF", -1},
        {"$80000000", INT32_MIN},
        {"$100000000", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"42 ", std::nullopt},
        {"\t42", std::nullopt},
        {"$G", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseUserInteger(c.text), c.expected) << "'" << c.text << "'";
}

TEST(ModelTimes, ThreeDecimalsJoinedByColons)
{
    // Each of the three fields takes its own sign and is not range-checked, so -1 is kept. Two or
    // four fields, an empty field or an inner blank gives nullopt.
    EXPECT_EQ(parseTime("12:5:9"), (DateValue{12, 5, 9}));
    EXPECT_EQ(parseTime("-1:+2:0"), (DateValue{-1, 2, 0}));
    for (const char *bad : {"12:5", "1:2:3:4", "1:2:", ":1:2", "1: 2:3", "a:b:c", ""})
        EXPECT_EQ(parseTime(bad), std::nullopt) << bad;
}

TEST(ModelDates, LayoutDecidesOrderSeparatorAndShortForms)
{
    // The dotted layout reads day first. With short forms on, a two-digit year falls in a window
    // around the given year: 30 becomes 2030 and 76 becomes 1976, and a missing year takes 2026.
    const DateLayout dotted{"\xc2\xb7", DateOrder::DayMonthYear, true}; // a separator of two bytes
    const DateLayout strict{"/", DateOrder::MonthDayYear, false};
    const DateLayout window{"/", DateOrder::MonthDayYear, true};
    EXPECT_EQ(parseDate("31\xc2\xb7"
                        "12\xc2\xb7"
                        "30",
                        dotted, 2026),
              (DateValue{12, 31, 2030}));
    EXPECT_EQ(parseDate("12/31", window, 2026), (DateValue{12, 31, 2026}));
    EXPECT_EQ(parseDate("12/31/76", window, 2026), (DateValue{12, 31, 1976}));
    // With short forms off, 30 stays year 30 and a date without a year fails. Blanks around each
    // part are still accepted.
    EXPECT_EQ(parseDate("12/31/30", strict, 2026), (DateValue{12, 31, 30}));
    EXPECT_EQ(parseDate("12/31", strict, 2026), std::nullopt);
    EXPECT_EQ(parseDate(" 2 / 29 / 2024 ", strict, 0), (DateValue{2, 29, 2024}));
    // Scanned but not in the calendar: the two failures stay apart for messages that tell them apart.
    EXPECT_EQ(scanDate("2/30/2030", strict, 0), (DateValue{2, 30, 2030}));
    EXPECT_EQ(parseDate("2/30/2030", strict, 0), std::nullopt);
    EXPECT_EQ(scanDate("0/0/0", strict, 0), (DateValue{0, 0, 0}));
    EXPECT_EQ(scanDate("1/2/03000", strict, 0), std::nullopt);
}

TEST(ModelDates, CalendarKnowsLeapYearsAndYearsOneTo9999)
{
    // The Gregorian leap rule applies: 2000 is a leap year and 1900 is not. Year 0, month 13 and
    // day 0 are all out.
    EXPECT_TRUE(isCalendarDate({2, 29, 2000}));
    EXPECT_FALSE(isCalendarDate({2, 29, 1900}));
    EXPECT_TRUE(isCalendarDate({2, 29, 2024}));
    EXPECT_FALSE(isCalendarDate({4, 31, 2024}));
    EXPECT_TRUE(isCalendarDate({12, 31, 9999}));
    EXPECT_FALSE(isCalendarDate({1, 1, 0}));
    EXPECT_FALSE(isCalendarDate({13, 1, 2024}));
    EXPECT_FALSE(isCalendarDate({1, 0, 2024}));
}

TEST(ModelValueText, DatesTimesAndSlotsWithoutANul)
{
    // Parts are joined with slashes, or with colons when the flag is true, and negative parts are
    // printed as they are.
    EXPECT_EQ(dateText({12, 31, 2030}, false), "12/31/2030");
    EXPECT_EQ(dateText({0, 0, 0}, true), "0:0:0");
    EXPECT_EQ(dateText({-1, 2, -3}, false), "-1/2/-3");
    // The buffer holds no NUL. charSlotText still stops after VL_CHAR_MAX + 1 bytes, and at an
    // earlier NUL stops there.
    char full[VL_CHAR_MAX + 2];
    std::fill(std::begin(full), std::end(full), 'x');
    EXPECT_EQ(charSlotText(full), std::string(VL_CHAR_MAX + 1, 'x')); // never past the slot
    full[3] = '\0';
    EXPECT_EQ(charSlotText(full), "xxx");
}

} // namespace
