/*
 * Checks dateDistanceText against a fixed today in both directions, for the singular day, the
 * year's end, a leap day, the all-zero date and impossible dates.
 */
#include "gui/main_window/date_distance.h"

#include <gtest/gtest.h>

namespace {

TEST(DateDistance, TellsHowFarADateIsFromToday)
{
    // With today fixed, 2/29/2028 is 17 days to New Year, plus 365 for 2027, plus 59 into 2028,
    // giving 441.
    const QDate today(2026, 12, 15);
    const struct {
        int32_t month, day, year;
        const char *expected;
    } cases[] = {
        {12, 27, 2026, "in 12 days"},
        {12, 3, 2026, "12 days ago"},
        {12, 15, 2026, "today"},
        {12, 16, 2026, "in 1 day"},
        {12, 14, 2026, "1 day ago"},
        {1, 1, 2027, "in 17 days"}, // across the year's end
        {2, 29, 2028, "in 441 days"},
        {0, 0, 0, "not set"},
        {13, 45, 7, "not a calendar date"},
        {2, 29, 2027, "not a calendar date"},
        {0, 1, 2026, "not a calendar date"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dateDistanceText(c.month, c.day, c.year, today).toStdString(), c.expected)
            << c.month << "/" << c.day << "/" << c.year;
}

} // namespace
