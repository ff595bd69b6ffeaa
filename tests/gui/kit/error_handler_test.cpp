/*
 * Checks how errors reach the user. errorBoxText adds a full stop to a message whose last
 * character comes after '.' in the code table. runGuarded runs a command, catches what it throws,
 * shows the message as an error through the dialogs it is given, and then returns.
 */
#include "gui/kit/app_error.h"
#include "gui/kit/error_handler.h"

#include "support/scripted_dialogs.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

TEST(ErrorBoxText, AddsAFullStopAfterCharactersAboveIt)
{
    // ')' and the blank come before '.', so "Error (-1)" and "blank " stay as they are; '9' and
    // the accented letter come after it and get a stop. The empty message stays empty.
    struct {
        QString message;
        QString shown;
    } const cases[] = {
        {"'x' is not a valid integer value", "'x' is not a valid integer value."},
        {"Error (-1)", "Error (-1)"},
        {"", ""},
        {"Done.", "Done."},
        {"Code 9", "Code 9."},
        {"path a/", "path a/."}, // '/' follows '.' in the code table
        {"dash -", "dash -"},    // '-' comes before it
        {"blank ", "blank "},
        {QString::fromUtf8("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9.")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(errorBoxText(c.message), c.shown) << c.message.toStdString();
}

TEST(RunGuarded, ShowsTheErrorEndsTheCommandAndReturns)
{
    ScriptedDialogs dialogs;
    bool finished = false;
    runGuarded(dialogs, [&] {
        // runGuarded returns normally after the throw; the line after it never runs.
        throw AppError("Cannot open file \"/x\". No such file or directory");
        finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(dialogs.errors(), QStringList{"Cannot open file \"/x\". No such file or directory."});
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // The next command runs normally and shows nothing.
    dialogs.clear();
    runGuarded(dialogs, [&] { finished = true; });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST(RunGuarded, ShowsOtherStandardExceptionsToo)
{
    ScriptedDialogs dialogs;
    runGuarded(dialogs, [] { throw std::runtime_error("disk on fire"); });
    // The text of bad_alloc is left to the library, so only its presence is checked.
    runGuarded(dialogs, [] { throw std::bad_alloc(); });
    ASSERT_EQ(dialogs.errors().size(), 2);
    EXPECT_EQ(dialogs.errors()[0], "disk on fire.");
    EXPECT_FALSE(dialogs.errors()[1].isEmpty());
}

} // namespace
