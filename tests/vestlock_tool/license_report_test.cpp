/*
 * Checks the two renderings of a LicenseValues record: licenseJson, parsed back with Qt's JSON
 * reader and compared value by value, and formatText, split by lines() and compared at chosen line
 * positions. Both tests start from sampleReport, which fills edge values: quotes, backslashes,
 * control characters, non-ASCII text, the 32-bit extremes and dates with zero or negative parts.
 * Each test also renders an empty LicenseValues to see what an unset record and an empty ID list
 * produce.
 */
#include "license_model/json_writer.h"
#include "support/text_lines.h"
#include "vestlock_tool/license_report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

LicenseValues sampleReport()
{
    LicenseValues report;
    report.chars[0] = "Acme \"Tools\"";
    report.chars[2] = "C:\\path\tline1\nline2\r";
    report.chars[32] = "Zürich €";
    // -2147483647 - 1 is INT32_MIN written so that no literal overflows int, since 2147483648
    // alone does not fit.
    report.nums[0] = -2147483647 - 1;
    report.nums[28] = 2147483647;
    report.dates[0] = {12, 31, 2027};
    report.dates[3] = {14, 30, 0};
    report.dates[8] = {-1, 0, -2};
    // The repeated 42 checks that IDs keep their order and are not merged; the text test expects
    // three id lines for them.
    report.ids = {42, -7, 42};
    return report;
}

TEST(LicenseReport, JsonParsesBackToTheSameValues)
{
    LicenseValues report = sampleReport();
    report.chars[5] = "caf\xe9"; // not UTF-8: comes back as its Latin-1 reading
    const std::string json = licenseJson(report);

    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << "\n" << json;
    const QJsonObject root = document.object();

    const QJsonArray texts = root["char"].toArray();
    ASSERT_EQ(texts.size(), VL_CHAR_VARIABLES);
    for (int i = 0; i < VL_CHAR_VARIABLES; ++i) {
        if (i == 5)
            EXPECT_EQ(texts[i].toString(), QString::fromLatin1(report.chars[i]));
        else
            EXPECT_EQ(texts[i].toString().toStdString(), report.chars[i]) << "char " << i + 1;
    }

    const QJsonArray numbers = root["num"].toArray();
    ASSERT_EQ(numbers.size(), VL_NUM_VARIABLES);
    for (int i = 0; i < VL_NUM_VARIABLES; ++i)
        EXPECT_EQ(numbers[i].toInteger(), report.nums[i]) << "num " << i + 1;

    const QJsonArray dates = root["date"].toArray();
    ASSERT_EQ(dates.size(), VL_DATE_VARIABLES);
    for (int i = 0; i < VL_DATE_VARIABLES; ++i) {
        const QJsonObject date = dates[i].toObject();
        // Index 0 is the month, 1 the day and 2 the year, the same m/d/y order the text form
        // prints.
        EXPECT_EQ(date["month"].toInteger(), report.dates[i][0]) << "date " << i + 1;
        EXPECT_EQ(date["day"].toInteger(), report.dates[i][1]) << "date " << i + 1;
        EXPECT_EQ(date["year"].toInteger(), report.dates[i][2]) << "date " << i + 1;
    }

    const QJsonArray ids = root["ids"].toArray();
    ASSERT_EQ(ids.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(ids[i].toInteger(), report.ids[i]);

    // An empty list is still an array.
    const auto empty = QJsonDocument::fromJson(QByteArray::fromStdString(licenseJson(LicenseValues{})));
    EXPECT_TRUE(empty["ids"].isArray());
    EXPECT_TRUE(empty["ids"].toArray().isEmpty());
}

TEST(LicenseReport, TextHasOneLinePerVariableAndId)
{
    const auto text = lines(formatText(sampleReport()));
    ASSERT_EQ(text.size(), std::size_t{VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES + 3});

    struct Case {
        std::size_t line;
        std::string text;
    };
    // A backslash is doubled and a control character becomes \x and two hex digits, so a tab is
    // \x09; an unset char value prints nothing after ': '.
    const Case cases[] = {
        {0, "char.1 Company Name: Acme \"Tools\""},
        {1, "char.2 User Name: "},
        {2, "char.3 User Address 1: C:\\\\path\\x09line1\\x0aline2\\x0d"}, // line breaks cannot split a value
        {32, "char.33 Relaywise License Password: Zürich €"},
        {33, "num.1 Product Serial Number: -2147483648"},
        {61, "num.29 Relaywise Customer ID: 2147483647"},
        {62, "date.1 Soft Expiration Date: 12/31/2027"},
        {65, "date.4 Last Used Time: 14:30:0"},
        {70, "date.9 User-Defined Field 5: -1/0/-2"},
        {71, "id 1: 42"},
        {72, "id 2: -7"},
        {73, "id 3: 42"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(text[c.line], c.text);

    // Without IDs no id line follows the dates, and an unset date prints as 0/0/0.
    const auto bare = lines(formatText(LicenseValues{}));
    ASSERT_EQ(bare.size(), std::size_t{VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES});
    EXPECT_EQ(bare.back(), "date.9 User-Defined Field 5: 0/0/0");
}

} // namespace
