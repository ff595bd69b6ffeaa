// The tool's conventions: --version, help, the password's sources, and the help, the manual page,
// the completion and the README, which must all say what the parser does.
#include "license_model/secret_buffer.h"
#include "tool_fixture.h"
#include "vestlock_tool/commands/command_documents.h"
#include "vestlock_tool/input_text.h"

#include <vestlock.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

class ToolConventions : public ToolFolder {};

using Args = std::vector<std::string>;

// Reads a file of the source tree whole, in binary so line endings compare as stored; a file that
// cannot be opened reads as an empty string.
std::string sourceFile(const std::string &relative)
{
    std::ifstream in(std::string(QUILLMARK_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct UsageCase {
    Args args;
    std::string message;
};

// Each case is refused with exactly its message, and no usage line repeats a value given.
void expectUsageErrors(const std::vector<UsageCase> &cases)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // Parses in the test process itself, without running the tool, and the case must yield a
        // UsageError.
        const ParseResult result = parseCommandLine(c.args);
        const auto *error = std::get_if<UsageError>(&result);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message, c.message);
        // "tulipcab" is the password typed in the cases, so the usage text must never echo it
        // back.
        EXPECT_EQ(error->usage.find("tulipcab"), std::string::npos);
    }
}

// A password given as --password, as a value of a password option or beside an excluded option
// must be refused without being quoted in the message.
TEST(Conventions, PasswordSourcesParseAndExcludeEachOtherWithoutRepeatingAValue)
{
    // A password typed where an option or its value was expected must never come back on stderr.
    expectUsageErrors({
        {{"show", "f", "--password=tulipcab"}, "unknown option '--password'"},
        {{"--password=tulipcab", "show", "f"}, "unknown option '--password'"},
        {{"show", "f", "--password-fd=tulipcab"}, "--password-fd takes a file descriptor number"},
        {{"show", "f", "--password-fd", "tulipcab"}, "--password-fd takes a file descriptor number"},
        {{"show", "f", "--password-stdin=tulipcab"}, "--password-stdin takes no value"},
        {{"show", "f", "--password-stdin", "--password-file", "tulipcab"},
         "--password-stdin and --password-file exclude each other"},
        {{"issue", "--data", "d", "--out", "o", "--password-file", "tulipcab", "--password-column", "pw"},
         "--password-file and --password-column exclude each other"},
    });
}

TEST(Conventions, NewOptionsAndTheirLimits)
{
    // Limits and combinations the parser refuses: --jobs only from 1 to 256, the name and password
    // columns compared after trimming blanks and ignoring case (" who " matches "Who"), --json
    // only for listing, and --kdf only with --create.
    expectUsageErrors({
        {{"issue", "--data", "d", "--out", "o", "--jobs", "257"}, "--jobs takes a number from 1 to 256, not '257'"},
        {{"issue", "--data", "d", "--out", "o", "--password-column", "file"},
         "--password-column and --name-column name the same column"},
        {{"issue", "--data", "d", "--out", "o", "--name-column", "Who", "--password-column", " who "},
         "--password-column and --name-column name the same column"},
        {{"help", "frob"}, "unknown command 'frob'"},
        {{"help", "show", "ids"}, "unexpected argument 'ids'"},
        {{"ids", "f", "add", "5", "--json"}, "--json is for the list, not for add"},
        {{"apply", "f", "--kdf", "interactive"}, "--kdf is for a file made with --create"},
        {{"diff", "a", "b", "--json", "-q"}, "--json and --quiet exclude each other"},
        {{"create", "f", "-q"}, "unknown option '-q'"},
        {{"--version", "show"}, "unknown option '--version'"},
    });
}

TEST(Conventions, TheCommittedManualPageIsTheGeneratedOne)
{
    // Compared byte for byte with what the tool generates now, so any change to commands or
    // options must be followed by regenerating the committed page.
    EXPECT_EQ(sourceFile("packaging/vestlock.1"), manualPage())
        << "regenerate it: build/bin/vestlock --generate-man > packaging/vestlock.1";
}

// The synopsis names an option of one form of a command in that form's line only.
TEST(Conventions, TheSynopsisShowsEachFormsOwnOptions)
{
    const std::string page = manualPage();
    // The synopsis is the text from ".SH SYNOPSIS" up to ".SH DESCRIPTION".
    const std::string synopsis =
        page.substr(page.find(".SH SYNOPSIS"), page.find(".SH DESCRIPTION") - page.find(".SH SYNOPSIS"));
    // Looks for a line that begins with start just after a newline, so "vestlock create" does not
    // match inside "vestlock key create"; a missing line fails the expectation and yields an empty
    // string.
    const auto line = [&](const std::string &start) {
        const auto at = synopsis.find("\n" + start);
        EXPECT_NE(at, std::string::npos) << start;
        return at == std::string::npos ? std::string() : synopsis.substr(at + 1, synopsis.find('\n', at + 1) - at - 1);
    };
    // Dashes appear as \- because the page is roff source.
    EXPECT_EQ(line("vestlock key create"),
              "vestlock key create KEYFILE [\\-\\-kdf STRENGTH] [\\-\\-product NAME] [OPTIONS]");
    EXPECT_EQ(line("vestlock key public"), "vestlock key public KEYFILE [\\-\\-c] [OPTIONS]");
    EXPECT_EQ(line("vestlock key id"), "vestlock key id KEYFILE [OPTIONS]");
    EXPECT_EQ(line("vestlock create"), "vestlock create FILE [OPTIONS]");
}

// The README's synopsis names only commands and options the parser takes, and every command.
TEST(Conventions, TheReadmeSynopsisMatchesTheCommands)
{
    const std::string readme = sourceFile("README.md");
    const auto start = readme.find("## The vestlock tool");
    ASSERT_NE(start, std::string::npos);
    // The section runs from its heading to the next heading of the same level.
    std::istringstream section(readme.substr(start, readme.find("\n## ", start + 1) - start));
    std::set<std::string> described;
    const CommandDescriptor *current = nullptr;
    for (std::string line; std::getline(section, line);) {
        // A synopsis line is indented four blanks and begins with "vestlock "; 13 is the length of
        // that prefix, so the next word is the command name. Continuation lines are indented six
        // blanks and keep the current command.
        if (line.rfind("    vestlock ", 0) == 0) {
            std::istringstream words(line.substr(13));
            std::string name;
            words >> name;
            current = findCommand(name);
            ASSERT_NE(current, nullptr) << line;
            described.insert(name);
        } else if (!line.starts_with("      ")) {
            current = nullptr; // the synopsis block ends at the first line that is not in it
            continue;
        }
        if (!current)
            continue;
        // Text after '#' is a comment and is not checked for options.
        const std::string code = line.substr(0, line.find('#'));
        // An option must follow the line start or a character that is neither '-' nor a word
        // character, so hyphenated words in the prose are not taken for options.
        static const std::regex option("(^|[^-\\w])(--?[a-z][a-z-]*)");
        for (auto it = std::sregex_iterator(code.begin(), code.end(), option); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[2];
            const bool known =
                std::any_of(current->options.begin(), current->options.end(), [&](const OptionDefinition &o) {
                    // Hidden options count as undocumented, so the README may not name them.
                    return !o.hidden && (o.name == name || o.shortName == name);
                });
            // --help is taken by every command without being in its option list.
            EXPECT_TRUE(known || name == "--help") << current->name << " does not take " << name;
        }
    }
    // The reverse check: every command the parser knows appears in the synopsis.
    for (const CommandDescriptor *command : commandDescriptors())
        EXPECT_TRUE(described.count(command->name)) << command->name << " is missing from the README synopsis";
}

// The help describes what the tool does: the example lines of "show --help" are what show prints
// for those values, and the documented limits are the ones the code enforces.
TEST_F(ToolConventions, HelpTextDescribesWhatTheToolDoes)
{
    const std::string file = create("a.lf");
    // The password comes first on standard input, then the JSON changes.
    ok({"apply", file},
       std::string(password) + "\n" +
           R"({"Company Name": "ACME, Inc.", "num:Product Serial Number": 1001, "Soft Expiration Date": "12/31/2030",
               "Last Used Time": "14:30:0", "ids": [4242]})");
    const std::string shown = ok({"show", file});
    const std::string help = helpText("show");
    int examples = 0;
    for (const std::string &line : lines(help)) {
        // Indented by two blanks exactly: deeper lines continue a usage line or an option's help.
        if (line.rfind("  ", 0) == 0 && !line.starts_with("  -") && !line.starts_with("   ")) {
            // Each example line of the help, without its two-blank indent, must appear as a whole
            // line in what show printed.
            EXPECT_TRUE(hasLine(shown, line.substr(2))) << "show --help shows \"" << line << "\"";
            ++examples;
        }
    }
    // Requiring at least five examples keeps the test from passing when the indentation rule
    // matches no line at all.
    EXPECT_GE(examples, 5);

    // Shifting by 20 converts the byte limit to MiB; a limit of 16777216 bytes, for instance, must
    // be written as "at most 16 MiB".
    EXPECT_NE(helpText("apply").find("at most " + std::to_string(kChangesLimit >> 20) + " MiB"), std::string::npos);
    EXPECT_NE(helpText("issue").find("at most " + std::to_string(kTableLimit >> 20) + " MiB"), std::string::npos);
    EXPECT_NE(helpText("issue").find("at most " + std::to_string(SecretBuffer::capacity) + " bytes"),
              std::string::npos);

    // "help COMMAND" is "COMMAND --help", and both end well.
    for (const std::string name : {"", "show", "issue", "help"}) {
        SCOPED_TRACE(name);
        // An empty name stands for the bare "help" and "--help"; otherwise "help NAME" is compared
        // with "NAME --help".
        const ProcessResult viaHelp = runProcess(tool, name.empty() ? Args{"help"} : Args{"help", name}, "");
        const ProcessResult viaOption = runProcess(tool, name.empty() ? Args{"--help"} : Args{name, "--help"}, "");
        EXPECT_EQ(viaHelp.exitCode, 0);
        EXPECT_EQ(viaHelp.out, viaOption.out);
        EXPECT_EQ(viaHelp.out, helpText(name));
    }
}

TEST_F(ToolConventions, VersionNamesTheToolAndTheLibrary)
{
    const ProcessResult result = runProcess(tool, {"--version"}, "");
    EXPECT_EQ(result.exitCode, 0);
    const int32_t library = vl_version();
    // The library version is read as major*1000000 + minor*1000 + patch, so 1002003 must print as
    // 1.2.3.
    EXPECT_EQ(result.out, "vestlock " VESTLOCK_TOOL_VERSION "\nlibvestlock " + std::to_string(library / 1000000) + "." +
                              std::to_string(library / 1000 % 1000) + "." + std::to_string(library % 1000) + "\n");
}

TEST_F(ToolConventions, PasswordsComeFromADescriptorOrAFile)
{
    // Two lines: create reads only the first; passwd reads the old password from the first line
    // and the new one from the second.
    write("pw", std::string(password) + "\nsecond-secret\n");
    const std::string file = path("a.lf");
    const ProcessResult made = runProcess(tool, {"create", file, "--kdf", "min", "--password-file", path("pw")}, "");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // An open descriptor, as a shell gives it.
    const ProcessResult fromFd = runProcess(
        "/bin/sh", {"-c", "exec 3<\"$1\"; exec \"$2\" ids \"$3\" add 7 --password-fd 3", "sh", path("pw"), tool, file},
        "");
    EXPECT_EQ(fromFd.exitCode, 0) << fromFd.err;
    // Two passwords come from two lines of the same source.
    const ProcessResult rekeyed = runProcess(tool, {"passwd", file, "--kdf", "min", "--password-file", path("pw")}, "");
    EXPECT_EQ(rekeyed.exitCode, 0) << rekeyed.err;
    // Only the new password from the second line opens the file now.
    EXPECT_EQ(ok({"ids", file}, "second-secret\n"), "7\n");

    struct Case {
        Args args;
        std::string err;
    };
    // Each failing source ends with exit status 1 and a single line naming the option: a missing
    // file, a descriptor that is not open in the tool's process, and an empty file.
    const Case cases[] = {
        {{"ids", file, "--password-file", path("absent")}, "vestlock: --password-file: the file does not exist\n"},
        {{"ids", file, "--password-fd", "9"}, "vestlock: --password-fd 9: Bad file descriptor\n"},
        {{"ids", file, "--password-file", "/dev/null"}, "vestlock: --password-file: no password given\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = runProcess(tool, c.args, "");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
    }
}

// The bash completion, run as bash runs it.
TEST_F(ToolConventions, BashCompletionOffersTheCommandsOptionsAndValues)
{
    write("completion.bash", bashCompletion());
    struct Case {
        std::string words;
        std::string offered;
    };
    const Case cases[] = {
        {"vestlock sh", "show"},
        {"vestlock s", "show set"},
        {"vestlock show f --j", "--json"},
        {"vestlock create f --kdf m", "min moderate"},
        {"vestlock key create k --kdf ", "interactive moderate sensitive"},
        {"vestlock issue -", ""}, // checked below: every option of issue
        {"vestlock help i", "ids issue"},
        {"vestlock --v", "--version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words);
        // Sources the completion, sets COMP_WORDS as bash would, adds an empty word when the line
        // ends in a blank so the word being completed is empty, points COMP_CWORD at the last
        // word, calls _vestlock and prints COMPREPLY joined by blanks.
        const std::string script = "source \"$1\"\nCOMP_WORDS=(" + c.words + ")\n" +
                                   (c.words.back() == ' ' ? "COMP_WORDS+=('')\n" : "") +
                                   "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n_vestlock\necho \"${COMPREPLY[*]}\"\n";
        const ProcessResult result = runProcess("/bin/bash", {"-c", script, "bash", path("completion.bash")}, "");
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // For "issue -" the offer is too long to spell out, so each option of issue is looked for
        // in the output instead.
        if (c.words == "vestlock issue -") {
            for (const OptionDefinition &option : findCommand("issue")->options)
                EXPECT_NE(result.out.find(option.name), std::string::npos) << option.name;
            continue;
        }
        EXPECT_EQ(result.out, c.offered + "\n");
    }
}

} // namespace
