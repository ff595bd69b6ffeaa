/*
 * Checks the error texts built from result codes, and the sentence given for each library result
 * code. Each table row pairs one call with the exact text expected. The first table covers three
 * wordings: a plain one, the open window's, which pads the code to four characters, and the list
 * window's.
 */
#include "platform/error_reports.h"

#include <vestlock.h>

#include <gtest/gtest.h>

namespace {

TEST(ErrorReports, EachWindowHasItsOwnWording)
{
    const struct {
        QString text;
        const char *expected;
    } cases[] = {
        {errorReport(-5), "Error #-5 occured."},
        {errorReport(0), "Error #0 occured."},
        {errorReport(-2147483647 - 1), "Error #-2147483648 occured."},
        // A refused open right-aligns the code in four characters, and no more.
        {openErrorReport(-11), "Error # -11 occured."},
        {openErrorReport(7), "Error #   7 occured."},
        {openErrorReport(-1234), "Error #-1234 occured."},
        {openErrorReport(-123456), "Error #-123456 occured."},
        {listErrorReport(-7), "Error # -7 occured."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.text.toStdString(), c.expected);
}

// Each known code maps to its own sentence, and any other code, such as 0, gets the fallback
// sentence.
TEST(ErrorReports, TheReasonIsTheLibrarysOwnWordsAsASentence)
{
    const struct {
        int32_t code;
        const char *expected;
    } cases[] = {
        {VL_ERR_OPEN, "The file cannot be opened or read."},
        {VL_ERR_PASSWORD, "Wrong password, or the file was altered."},
        {VL_ERR_DAMAGED, "The license file is truncated or damaged."},
        {0, "Unknown result code."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorReason(c.code).toStdString(), c.expected) << c.code;
}

} // namespace
