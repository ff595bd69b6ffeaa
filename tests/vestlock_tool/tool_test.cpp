// Runs the built vestlock tool on license files in a temporary folder.
#include "support/run_process.h"
#include "support/text_lines.h"

#include <vestlock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// Path of the built tool, given by the build through the VESTLOCK_TOOL macro.
const std::string tool = VESTLOCK_TOOL;
// The space inside means the tool must take the whole first line of input as the password, spaces
// included.
const std::string password = "tulip cab";

// Whole file as a byte string, so tests can compare a file before and after a command; a file that
// cannot be opened gives an empty string.
std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Each test gets its own fresh folder, and m_file names a license file in it that does not exist
// until create() runs.
class VestlockTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the XXXXXX in place, so the pattern must be a writable buffer; a
        // failure stops the test in SetUp.
        std::string pattern = (fs::path(::testing::TempDir()) / "vestlock_cli_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_file = (m_folder / "license.lf").string();
    }
    // Removes the folder with everything made in it, the named pipe included.
    void TearDown() override { fs::remove_all(m_folder); }

    // --password-stdin is appended after all args, so it must not be used where args hold "--",
    // which would turn it into a positional argument.
    ProcessResult run(std::vector<std::string> args, const std::string &input = password + "\n")
    {
        args.push_back("--password-stdin");
        return runProcess(tool, args, input);
    }

    // Runs a command that must succeed and returns its standard output.
    std::string ok(const std::vector<std::string> &args)
    {
        const ProcessResult result = run(args);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
        // Beyond the exit code, a successful command must also write nothing to stderr.
        EXPECT_EQ(result.err, "");
        return result.out;
    }

    // min is the strength the tool's help marks as for tests only, which keeps creation fast.
    void create() { ok({"create", m_file, "--kdf", "min"}); }

    fs::path m_folder;
    std::string m_file;
};

// Matches whole lines only, so a prefix such as "id 1: 1" does not match "id 1: 11".
bool hasLine(const std::string &text, const std::string &line)
{
    const auto all = lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

TEST_F(VestlockTool, ChangesPersistAndShowInBothForms)
{
    create();
    const std::string blank = ok({"show", m_file});
    // A new file has no computer IDs, so the listing is exactly one line per variable.
    EXPECT_EQ(lines(blank).size(), std::size_t{VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES});
    EXPECT_TRUE(hasLine(blank, "char.33 Relaywise License Password: "));
    EXPECT_TRUE(hasLine(blank, "num.8 Number of Computer IDs Authorized: 0"));
    EXPECT_TRUE(hasLine(blank, "date.9 User-Defined Field 5: 0/0/0"));

    struct Change {
        std::vector<std::string> args; // after the file name
        std::string shownLine;
    };
    // Exactly VL_CHAR_MAX bytes, the longest text accepted; one byte more is refused in the
    // refusal test.
    const std::string longest(VL_CHAR_MAX, 'x');
    // Each entry pairs set's arguments with the line show must print. The backslash is shown
    // doubled while the quote and the UTF-8 letter pass through as they are. Numbers sit at both
    // 32-bit limits, date 4 is shown with colons as a time, and negative date parts are kept as
    // given.
    const Change changes[] = {
        {{"char", "1", "Acme \"Tools\" \\ Zürich"}, "char.1 Company Name: Acme \"Tools\" \\\\ Zürich"},
        {{"char", "33", longest}, "char.33 Relaywise License Password: " + longest},
        {{"num", "1", "-2147483648"}, "num.1 Product Serial Number: -2147483648"},
        {{"num", "29", "2147483647"}, "num.29 Relaywise Customer ID: 2147483647"},
        {{"date", "1", "12/31/2030"}, "date.1 Soft Expiration Date: 12/31/2030"},
        {{"date", "4", "14/30/0"}, "date.4 Last Used Time: 14:30:0"},
        {{"date", "9", "-1/-2/-3"}, "date.9 User-Defined Field 5: -1/-2/-3"},
    };
    for (const auto &change : changes) {
        std::vector<std::string> args = {"set", m_file};
        args.insert(args.end(), change.args.begin(), change.args.end());
        ok(args);
    }
    // Adding 7 twice shows duplicates are kept; removing 7 then drops only the first, leaving -3,
    // 7, 2147483647 in insertion order.
    for (const std::string id : {"7", "-3", "7", "2147483647"})
        ok({"ids", m_file, "add", id});
    ok({"ids", m_file, "remove", "7"}); // the first of the two

    EXPECT_EQ(ok({"ids", m_file}), "-3\n7\n2147483647\n");
    const std::string shown = ok({"show", m_file});
    for (const auto &change : changes)
        EXPECT_TRUE(hasLine(shown, change.shownLine)) << change.shownLine << "\n" << shown;
    // num.8 is the ID count: four adds minus one remove gives 3.
    EXPECT_TRUE(hasLine(shown, "num.8 Number of Computer IDs Authorized: 3"));
    EXPECT_TRUE(hasLine(shown, "char.2 User Name: "));
    const auto shownLines = lines(shown);
    // The three ID lines follow the variables, so size - 3 is the first ID line and the last line
    // is the third.
    ASSERT_EQ(shownLines.size(), std::size_t{VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES + 3});
    EXPECT_EQ(shownLines[shownLines.size() - 3], "id 1: -3");
    EXPECT_EQ(shownLines.back(), "id 3: 2147483647");

    QJsonParseError error;
    // In JSON the arrays are zero-based, with element 0 being variable 1. Texts carry no
    // show-style escaping, so the backslash is single here.
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(ok({"show", m_file, "--json"})), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = json.object();
    EXPECT_EQ(root["char"][0].toString(), QString::fromUtf8("Acme \"Tools\" \\ Zürich"));
    EXPECT_EQ(root["char"][1].toString(), "");
    EXPECT_EQ(root["char"][32].toString().toStdString(), longest);
    // toInteger returns a 64-bit value, so the lower limit is written as a long long literal.
    EXPECT_EQ(root["num"][0].toInteger(), -2147483648LL);
    // Element 7 is num.8, the ID count of 3 computed above.
    EXPECT_EQ(root["num"][7].toInteger(), 3);
    EXPECT_EQ(root["num"][28].toInteger(), 2147483647);
    // Element 3 is date 4, set from "14/30/0", so month 14 is kept though it is no real month.
    const QJsonObject time = root["date"][3].toObject();
    EXPECT_EQ(time["month"].toInteger(), 14);
    EXPECT_EQ(time["day"].toInteger(), 30);
    EXPECT_EQ(time["year"].toInteger(), 0);
    EXPECT_EQ(root["date"][8].toObject()["year"].toInteger(), -3);
    EXPECT_EQ(root["ids"].toArray(), (QJsonArray{-3, 7, 2147483647}));
    EXPECT_EQ(root["char"].toArray().size(), VL_CHAR_VARIABLES);
    EXPECT_EQ(root["num"].toArray().size(), VL_NUM_VARIABLES);
    EXPECT_EQ(root["date"].toArray().size(), VL_DATE_VARIABLES);
}

// Every way the command line writes a value arrives in the file as written: both forms of set,
// a value after "--", signs and limits of numbers, and IDs.
TEST_F(VestlockTool, EveryFormOfAValueOnTheCommandLineReachesTheFile)
{
    create();
    // Each entry is what follows the file name. char 2 is filled and then emptied, so an empty
    // text must replace a stored one. Values that start with '-' and no digit follow "--" so they
    // are read as values, while "-2147483648" needs no "--" because a digit follows the sign.
    const std::vector<std::string> sets[] = {
        {"char", "33", "Acme, Inc. / Zürich"},
        {"char", "2", "filled"},
        {"char", "2", ""},
        {"char", "3", "--", "-x-"},
        {"char", "4", "--", "--help"},
        {"char.22", "x"},
        {"num", "5", "-2147483648"},
        {"num:Product Serial Number", "-7"},
        {"date", "5", "12/31/2030"},
        {"date", "6", "14/30/0"},
        {"date", "7", "0/0/0"},
        {"date", "8", "-1/+2/-2147483648"},
        {"last used time", "13:05:09"},
    };
    for (const auto &values : sets) {
        // The password's option first: after "--" it would be an argument.
        std::vector<std::string> args = {"set", "--password-stdin", m_file};
        args.insert(args.end(), values.begin(), values.end());
        // runProcess directly, because run would put --password-stdin after "--".
        const ProcessResult result = runProcess(tool, args, password + "\n");
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
    }
    // "+2147483647" matches the added 2147483647, so only -17 is left.
    ok({"ids", m_file, "add", "-17"});
    ok({"ids", m_file, "add", "2147483647"});
    ok({"ids", m_file, "remove", "+2147483647"});

    QJsonParseError error;
    const auto json = QJsonDocument::fromJson(QByteArray::fromStdString(ok({"show", m_file, "--json"})), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = json.object();
    EXPECT_EQ(root["char"][32].toString(), QString::fromUtf8("Acme, Inc. / Zürich"));
    EXPECT_EQ(root["char"][1].toString(), "");
    EXPECT_EQ(root["char"][2].toString(), "-x-");
    EXPECT_EQ(root["char"][3].toString(), "--help");
    EXPECT_EQ(root["char"][21].toString(), "x");
    EXPECT_EQ(root["num"][4].toInteger(), -2147483648LL);
    EXPECT_EQ(root["num"][0].toInteger(), -7);
    struct Date {
        int variable;
        int64_t month, day, year;
    };
    // Each entry is a one-based variable number and the month, day and year it must hold
    // afterwards.
    const Date dates[] = {{5, 12, 31, 2030}, {6, 14, 30, 0}, {7, 0, 0, 0}, {8, -1, 2, -2147483648LL}, {4, 13, 5, 9}};
    for (const auto &date : dates) {
        // Names the variable in any failure, since the loop body is shared.
        SCOPED_TRACE(date.variable);
        // JSON index is the variable number minus one.
        const QJsonObject stored = root["date"][date.variable - 1].toObject();
        EXPECT_EQ(stored["month"].toInteger(), date.month);
        EXPECT_EQ(stored["day"].toInteger(), date.day);
        EXPECT_EQ(stored["year"].toInteger(), date.year);
    }
    EXPECT_EQ(root["ids"].toArray(), (QJsonArray{-17}));

    // A variable number outside its kind's range is the library's to refuse.
    const ProcessResult outside = run({"set", m_file, "num", "0", "1"});
    // A refusal by the library exits with 1, not the usage code 2, and its message names the file.
    EXPECT_EQ(outside.exitCode, 1);
    EXPECT_NE(outside.err.find(m_file), std::string::npos) << outside.err;

    // After "--" a name that looks like an option is the file's.
    fs::rename(m_file, m_folder / "--odd name");
    // The shell enters the folder so the name stays relative and starts with "--". Folder and tool
    // arrive as $1 and $2, so nothing is quoted into the script. exec makes the exit code and
    // output the tool's own.
    const ProcessResult odd = runProcess(
        "/bin/sh", {"-c", "cd \"$1\" && exec \"$2\" ids --password-stdin -- \"--odd name\"", "sh", m_folder, tool},
        password + "\n");
    EXPECT_EQ(odd.exitCode, 0) << odd.err;
    // "-17" is the ID added earlier, which proves the renamed file was the one read.
    EXPECT_EQ(odd.out, "-17\n");
}

TEST_F(VestlockTool, LibraryRefusalsGiveItsTextAndLeaveTheFileAsItWas)
{
    create();
    // A known state whose exact bytes every refused command below must leave unchanged.
    ok({"set", m_file, "num", "3", "5"});
    ok({"ids", m_file, "add", "11"});
    const std::string before = readBytes(m_file);

    // A named pipe in a license file's place, which an open for reading would wait on.
    const std::string pipe = (m_folder / "pipe.lf").string();
    // mkfifo with mode 0600; failing to make it stops the test.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // Every refusal names the file; a missing one is said not to exist, not "cannot be opened".
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int32_t code;
        std::string why; // instead of the library's text
    };
    // The first two inputs are wrong passwords, the second because a trailing space is kept. num 8
    // is the read-only ID count. num 30, char 0 and date 10 lie outside the ranges 1-29, 1-33 and
    // 1-9. ID 12 was never added, and create refuses a file that exists.
    const Case cases[] = {
        {{"show", m_file}, "tulip\n", VL_ERR_PASSWORD},
        {{"set", m_file, "num", "3", "6"}, password + " \n", VL_ERR_PASSWORD},
        {{"set", m_file, "char", "1", std::string(VL_CHAR_MAX + 1, 'x')}, password + "\n", VL_ERR_TOO_LONG},
        {{"set", m_file, "num", "8", "5"}, password + "\n", VL_ERR_READ_ONLY},
        {{"set", m_file, "num", "30", "5"}, password + "\n", VL_ERR_VARIABLE},
        {{"set", m_file, "char", "0", "x"}, password + "\n", VL_ERR_VARIABLE},
        {{"set", m_file, "date", "10", "1/1/1"}, password + "\n", VL_ERR_VARIABLE},
        {{"ids", m_file, "remove", "12"}, password + "\n", VL_ERR_NOT_FOUND},
        {{"create", m_file, "--kdf", "min"}, password + "\n", VL_ERR_EXISTS},
        {{"show", (m_folder / "absent.lf").string()}, password + "\n", VL_ERR_OPEN, "the file does not exist"},
        {{"show", m_folder.string()}, password + "\n", VL_ERR_OPEN, "it is a folder, not a file"},
        {{"show", pipe}, password + "\n", VL_ERR_OPEN, "it is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = run(c.args, c.input);
        EXPECT_EQ(result.exitCode, 1);
        // c.args[1] is the file in every case, and why, when given, replaces the library's text.
        EXPECT_EQ(result.err, "vestlock: " + c.args[1] + ": " + (c.why.empty() ? vl_errstr(c.code) : c.why) + "\n");
        EXPECT_EQ(result.out, "");
        // m_file is compared even after cases aimed at other paths, so none of them touch it.
        EXPECT_EQ(readBytes(m_file), before);
    }
    const std::string shown = ok({"show", m_file});
    EXPECT_TRUE(hasLine(shown, "num.3 Expiration Limit: 5"));
    EXPECT_TRUE(hasLine(shown, "id 1: 11"));
    // A failed show must not create the file it was asked for.
    EXPECT_FALSE(fs::exists(m_folder / "absent.lf"));

    // Not a license file at all.
    std::ofstream(m_folder / "notes.txt") << "hello, this is plainly not a license file\n";
    // Plain text in a license file's place is refused with the library's not-a-license text.
    const ProcessResult notLicense = run({"show", (m_folder / "notes.txt").string()});
    EXPECT_EQ(notLicense.exitCode, 1);
    EXPECT_EQ(notLicense.err,
              "vestlock: " + (m_folder / "notes.txt").string() + ": " + vl_errstr(VL_ERR_NOT_LICENSE) + "\n");
}

TEST_F(VestlockTool, PasswordIsTheFirstLineOfStandardInput)
{
    // The newline ends the password; what follows the first line is not part of it.
    ok({"create", m_file, "--kdf", "min"});
    struct Case {
        std::string input;
        int exitCode;
        std::string err;
    };
    // A last line without a newline still counts. A carriage return is kept as part of the
    // password, so it fails as a wrong password. No input at all, a NUL byte, and more than 1024
    // bytes are refused before any file is opened.
    const Case cases[] = {
        {password, 0, ""},
        {password + "\nmore\n", 0, ""},
        {password + "\r\n", 1, "vestlock: " + m_file + ": " + vl_errstr(VL_ERR_PASSWORD) + "\n"},
        {"", 1, "vestlock: no password given\n"},
        // Cut at the NUL, this would be the right password.
        {password + std::string(1, '\0') + "junk\n", 1, "vestlock: the password holds a NUL byte\n"},
        {std::string(2000, 'p') + "\n", 1, "vestlock: the password is longer than 1024 bytes\n"},
    };
    for (const auto &c : cases) {
        // Only the first 20 bytes, so the 2000-byte case stays readable.
        SCOPED_TRACE(c.input.substr(0, 20));
        // ids with no action only reads, so no case can change the file.
        const ProcessResult result = run({"ids", m_file}, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
    }

    // A new file needs a password; one given an empty password elsewhere still opens with an empty line.
    const std::string other = (m_folder / "empty.lf").string();
    // An empty line as the password of a new file is refused, and no file is left behind.
    const ProcessResult empty = run({"create", other, "--kdf", "min"}, "\n");
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err, "vestlock: the password is empty\n");
    EXPECT_FALSE(fs::exists(other));
    // The library itself accepts an empty password, so such a file can exist; the tool must open
    // it with an empty line and refuse any other password.
    ASSERT_EQ(vl_lfcreate(other.c_str(), "", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(run({"ids", other}, "\n").exitCode, 0);
    EXPECT_EQ(run({"ids", other}, password + "\n").exitCode, 1);

    // The password's bytes are not in the file.
    EXPECT_EQ(readBytes(m_file).find(password), std::string::npos);
}

TEST_F(VestlockTool, PasswordIsAskedOnTheTerminalWithoutEcho)
{
    const std::string secret = "Tulip-Cab-Secret";
    // Each pair is a prompt to wait for and the reply to type; out holds what the terminal showed,
    // so the secret missing from it means no echo.
    const ProcessResult created =
        runOnTerminal(tool, {"create", m_file, "--kdf", "min"},
                      {{"New password: ", secret + "\n"}, {"Repeat the password: ", secret + "\n"}});
    EXPECT_EQ(created.exitCode, 0) << created.out;
    EXPECT_EQ(created.out.find(secret), std::string::npos) << created.out;
    // The file opens with the secret given on stdin, so the typed password is what was stored.
    EXPECT_EQ(run({"ids", m_file}, secret + "\n").exitCode, 0);

    const ProcessResult shown = runOnTerminal(tool, {"ids", m_file}, {{"Password: ", secret + "\n"}});
    EXPECT_EQ(shown.exitCode, 0) << shown.out;
    EXPECT_EQ(shown.out.find(secret), std::string::npos) << shown.out;

    const std::string other = (m_folder / "other.lf").string();
    const ProcessResult mismatch =
        runOnTerminal(tool, {"create", other, "--kdf", "min"},
                      {{"New password: ", secret + "\n"}, {"Repeat the password: ", secret + "x\n"}});
    EXPECT_EQ(mismatch.exitCode, 1);
    // On a terminal the error text is part of the terminal output, hence out and not err.
    EXPECT_NE(mismatch.out.find("vestlock: the passwords do not match"), std::string::npos) << mismatch.out;
    EXPECT_FALSE(fs::exists(other));

    // Enter alone on create is refused before the repeat is asked.
    const ProcessResult empty = runOnTerminal(tool, {"create", other, "--kdf", "min"}, {{"New password: ", "\n"}});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_NE(empty.out.find("vestlock: the password is empty"), std::string::npos) << empty.out;
    EXPECT_EQ(empty.out.find("Repeat"), std::string::npos) << empty.out;
    EXPECT_FALSE(fs::exists(other));

    // Without a terminal and without --password-stdin there is nobody to ask.
    const ProcessResult noTerminal = runProcess(tool, {"ids", m_file}, secret + "\n");
    EXPECT_EQ(noTerminal.exitCode, 1);
    EXPECT_EQ(noTerminal.err, "vestlock: no terminal to ask for the password; use --password-stdin\n");
}

TEST_F(VestlockTool, UsageErrorsExitWithTwoAndHelpWithZero)
{
    // These cover no arguments, an unknown command, a missing FILE, a non-numeric number, a date
    // of two parts, and a password given as an option.
    const std::vector<std::string> bad[] = {
        {},
        {"frob"},
        {"show"},
        {"set", m_file, "num", "1", "twelve"},
        {"set", m_file, "date", "1", "12/31"},
        {"create", m_file, "--password", "tulipcab"},
    };
    for (const auto &args : bad) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = runProcess(tool, args, password + "\n");
        EXPECT_EQ(result.exitCode, 2);
        // rfind at position 0 tests that err starts with "vestlock: ".
        EXPECT_EQ(result.err.rfind("vestlock: ", 0), 0u) << result.err;
        EXPECT_NE(result.err.find("\nusage: vestlock "), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // No usage error, the create case included, may create the file.
    EXPECT_FALSE(fs::exists(m_file));

    // Help wins wherever it stands after the command and needs no password, so stdin is empty.
    const std::vector<std::string> helps[] = {
        {"--help"}, {"create", "--help"}, {"show", "-h"}, {"set", "--help"}, {"ids", "--help"}};
    for (const auto &args : helps) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = runProcess(tool, args, "");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.out.rfind("usage: vestlock ", 0), 0u) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

} // namespace
