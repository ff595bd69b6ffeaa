/*
 * Checks how slot values become text and how time text is parsed. valueText formats a number, date
 * or character slot according to the field kind and node. parseTime returns an optional triple.
 * StrToTime wraps it and throws an AppError on refusal. Each case table feeds one call per row and
 * compares against an expected string or triple.
 */
#include "gui/main_window/slot_text.h"

#include "gui/kit/app_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Held mirrors the three stores that valueText reads; zero-initialisation makes the character slot
// an empty string.
struct Held {
    int32_t number = 0;
    std::array<int32_t, 3> date{};
    char chars[kCharSlotSize]{};
};

TEST(ValueText, NumbersAndDatesByNode)
{
    // The node picks the date separator: in these rows 64 and 66 give slashes and 67 gives colons.
    // A None kind yields empty text whatever values are held.
    const struct {
        FieldKind kind;
        int32_t node;
        int32_t number;
        std::array<int32_t, 3> date;
        const char *expected;
    } cases[] = {
        {FieldKind::Number, 34, 0, {}, "0"},
        {FieldKind::Number, 34, -2147483647 - 1, {}, "-2147483648"},
        {FieldKind::Date, 64, 0, {0, 0, 0}, "0/0/0"},
        {FieldKind::Date, 64, 0, {12, 31, 2024}, "12/31/2024"},
        {FieldKind::Date, 66, 0, {-1, 2, -3}, "-1/2/-3"},
        {FieldKind::Date, 67, 0, {0, 0, 0}, "0:0:0"},
        {FieldKind::Date, 67, 0, {12, 5, 9}, "12:5:9"},
        {FieldKind::None, 0, 7, {1, 2, 3}, ""},
    };
    // Streaming the expected text names the failing row in the test output.
    for (const auto &c : cases) {
        Held held;
        held.number = c.number;
        held.date = c.date;
        EXPECT_EQ(valueText(c.kind, c.node, held.number, held.date, held.chars), QString::fromUtf8(c.expected))
            << c.expected;
    }
}

TEST(ValueText, CharacterSlotIsReadUpToItsFirstNulAndNeverPastItsEnd)
{
    Held held;
    EXPECT_EQ(valueText(FieldKind::Character, 1, 0, held.date, held.chars), QString());

    // Fifty 'a' bytes are followed by the slot's remaining zero bytes, so exactly 50 characters
    // come back.
    std::memset(held.chars, 'a', 50);
    EXPECT_EQ(valueText(FieldKind::Character, 1, 0, held.date, held.chars), QString(50, u'a'));

    std::strcpy(held.chars, "ab");
    held.chars[3] = 'z'; // behind the NUL: not part of the value
    EXPECT_EQ(valueText(FieldKind::Character, 1, 0, held.date, held.chars), QStringLiteral("ab"));

    // A slot the library left without any NUL yields its 51 bytes, nothing beyond.
    struct {
        char chars[kCharSlotSize];
        // after sits directly behind the slot, so any read past the slot would add X characters to
        // the result.
        char after[8];
    } guarded;
    std::memset(guarded.chars, 'b', sizeof guarded.chars);
    std::memset(guarded.after, 'X', sizeof guarded.after);
    EXPECT_EQ(valueText(FieldKind::Character, 1, 0, held.date, guarded.chars), QString(51, u'b'));

    // The slot holds the local 8-bit encoding.
    const QByteArray local = QStringLiteral("Zoë Ålund").toLocal8Bit();
    // Zeroing the slot first leaves a NUL after the copied bytes to end the value.
    std::memset(held.chars, 0, sizeof held.chars);
    std::memcpy(held.chars, local.constData(), static_cast<size_t>(local.size()));
    EXPECT_EQ(valueText(FieldKind::Character, 1, 0, held.date, held.chars), QStringLiteral("Zoë Ålund"));
}

TEST(TimeText, AcceptsExactlyThreeDecimalIntegersSeparatedByColons)
{
    const struct {
        const char *text;
        bool valid;
        std::array<int32_t, 3> parts;
    } cases[] = {
        {"12:5:9", true, {12, 5, 9}},
        {"0:0:0", true, {0, 0, 0}},
        {"007:08:09", true, {7, 8, 9}},
        {"-1:+2:0", true, {-1, 2, 0}},
        {"2147483647:-2147483648:1", true, {2147483647, -2147483647 - 1, 1}},
        {"2147483648:0:0", false, {}},
        {"0:-2147483649:0", false, {}},
        {"12:5", false, {}},
        {"1:2:3:4", false, {}},
        {"1::3", false, {}},
        {":1:2", false, {}},
        {" 1:2:3", false, {}},
        {"1:2:3 ", false, {}},
        {"1: 2:3", false, {}},
        {"+:1:1", false, {}},
        {"a:b:c", false, {}},
        {"$F:1:1", false, {}},
        {"1.5:1:1", false, {}},
        {"0/0/0", false, {}},
        {"", false, {}},
    };
    // ASSERT_EQ ends the whole test on a mismatch, so *parsed is read only when a value exists.
    for (const auto &c : cases) {
        const auto parsed = parseTime(QString::fromLatin1(c.text));
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(*parsed, c.parts) << c.text;
        }
    }
}

TEST(TimeText, RefusalNamesTheText)
{
    EXPECT_EQ(StrToTime(QStringLiteral("1:2:3")), (std::array<int32_t, 3>{1, 2, 3}));
    try {
        StrToTime(QStringLiteral("12:5"));
        // This line is reached only if StrToTime returns instead of throwing.
        FAIL() << "no error raised";
    } catch (const AppError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("'12:5' is not a valid time"));
    }
}

} // namespace
