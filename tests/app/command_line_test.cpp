/*
 * Checks CommandLine::parse against a table of argument lists, and checks that the help text
 * begins with the usage and the version text names the program.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

namespace {

using Action = CommandLine::Action;

TEST(CommandLine, TakesOneFileHelpOrVersionAndRefusesTheRest)
{
    // Each row gives the arguments, then the expected action, file and problem; empty strings mean
    // none. After --, a name is a file even when it starts with a dash, and a lone - is a file.
    // --help wins even after a file, while a second file or an empty name is refused.
    const struct {
        QStringList arguments;
        Action action;
        const char *file;
        const char *problem;
    } cases[] = {
        {{}, Action::Run, "", ""},
        {{"customer.lf"}, Action::Run, "customer.lf", ""},
        {{"--", "-odd name.lf"}, Action::Run, "-odd name.lf", ""},
        {{"--", "--help"}, Action::Run, "--help", ""},
        {{"-"}, Action::Run, "-", ""},
        {{"--help"}, Action::Help, "", ""},
        {{"-h"}, Action::Help, "", ""},
        {{"a.lf", "--help"}, Action::Help, "", ""},
        {{"--version"}, Action::Version, "", ""},
        {{"--verbose"}, Action::Refused, "", "unknown option '--verbose'"},
        {{"-platform", "offscreen"}, Action::Refused, "", "unknown option '-platform'"},
        {{"a.lf", "b.lf"}, Action::Refused, "", "one license file at a time, not also 'b.lf'"},
        {{"a.lf", "--", "b.lf"}, Action::Refused, "", "one license file at a time, not also 'b.lf'"},
        {{""}, Action::Refused, "", "the license file's name is empty"},
    };
    for (const auto &c : cases) {
        const CommandLine line = CommandLine::parse(c.arguments);
        // The joined arguments label each failed expectation, so the failing row can be found.
        const std::string given = c.arguments.join(' ').toStdString();
        EXPECT_EQ(line.action, c.action) << given;
        EXPECT_EQ(line.file.toStdString(), c.file) << given;
        EXPECT_EQ(line.problem.toStdString(), c.problem) << given;
    }
}

TEST(CommandLine, HelpStartsWithTheUsageAndVersionNamesTheProgram)
{
    EXPECT_TRUE(CommandLine::helpText().startsWith(CommandLine::usageText()));
    EXPECT_TRUE(CommandLine::helpText().contains("--version"));
    // The expected text is built from the test's version macro and ends with a newline.
    EXPECT_EQ(CommandLine::versionText().toStdString(), "quillmark " QUILLMARK_TEST_VERSION "\n");
}

} // namespace
