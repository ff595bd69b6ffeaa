/*
 * Runs the built vestlock tool as a child process and checks its portfolio commands by their exit
 * codes, standard output, standard error and the license files they leave. Each test makes
 * licenses through the tool's own apply, set and ids commands. It then drives "portfolio"
 * subcommands, passing every password and passphrase as a line on standard input. The
 * PortfolioTool fixture owns a temp folder holding a "licenses" subfolder and a portfolio file at
 * "pf/portfolio". Its lowercase setUp is not one gtest calls, so each test that needs a watched
 * folder and a known license password calls it first. One test calls printableText and csvRow
 * directly, and one opens the portfolio store in process to add a trigger.
 */
#include "license_model/utf8_text.h"
#include "portfolio/portfolio_store.h"
#include "portfolio/sealed_file_storage.h"
#include "support/license_fixture.h"
#include "support/run_process.h"
#include "support/text_lines.h"
#include "vestlock_tool/commands/portfolio/portfolio_output.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <sstream>

namespace {

// The tool's path comes from the build as VESTLOCK_TOOL; the three secrets differ, so feeding one
// where another belongs fails visibly.
constexpr const char *tool = VESTLOCK_TOOL;
constexpr const char *portfolioPassword = "portfolio secret 1";
constexpr const char *licensePassword = "license secret 1";
constexpr const char *passphrase = "issuer passphrase 1";

// MONTH/DAY/YEAR days from today.
std::string dateFromToday(int days)
{
    // addDays gives YYYY-MM-DD and stoi drops leading zeros, so "2030-01-05" becomes "1/5/2030",
    // the form the license fields take.
    const std::string iso = addDays(todayIso(), days);
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

// A portfolio in a temp folder, its licenses in "licenses", and the built tool run on them.
class PortfolioTool : public ::testing::Test {
protected:
    // Set in the constructor, before any tool is started, so every process a test runs can inherit
    // it.
    PortfolioTool() { setenv("VESTLOCK_TEST_STRENGTH", "1", 1); }

    std::string licenses() const { return temp.path() + "/licenses"; }
    std::string license(const std::string &name) const { return licenses() + "/" + name; }

    // vestlock portfolio ARGS --portfolio P --password-stdin, the portfolio's password first.
    ProcessResult portfolio(std::vector<std::string> args, const std::string &more = {}) const
    {
        // "portfolio" goes first and the portfolio options last, so callers pass only the
        // subcommand and its arguments. The portfolio password is always the first stdin line, and
        // `more` follows it for commands that read a second line, such as password add or a
        // passphrase.
        args.insert(args.begin(), "portfolio");
        args.insert(args.end(), {"--portfolio", portfolioFile, "--password-stdin"});
        return runProcess(tool, args, std::string(portfolioPassword) + "\n" + more);
    }

    std::string ok(const std::vector<std::string> &args, const std::string &more = {}) const
    {
        // EXPECT rather than ASSERT: a failing command logs its arguments and stderr, yet its
        // output is still returned so the test's own checks report too.
        const ProcessResult result = portfolio(args, more);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
        return result.out;
    }

    // vestlock ARGS --password-stdin with the license password.
    std::string licenseTool(std::vector<std::string> args, const std::string &more = {}) const
    {
        // The license password is the first stdin line; anything in `more`, such as a passphrase
        // or the JSON of changes, comes after it.
        args.push_back("--password-stdin");
        const ProcessResult result = runProcess(tool, args, std::string(licensePassword) + "\n" + more);
        EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
        return result.out;
    }

    std::string makeLicense(const std::string &name, const std::vector<std::pair<std::string, std::string>> &values,
                            const std::vector<std::string> &signing = {})
    {
        std::filesystem::create_directories(licenses());
        // Builds the JSON object by hand: the first pair gets no comma, since the text is then
        // just "{". For example, two values give {"Company Name": "ACME", "Hard Expiration Date":
        // "1/31/2030"}.
        std::string changes = "{";
        for (const auto &[field, value] : values)
            changes += (changes.size() > 1 ? ", \"" : "\"") + field + "\": \"" + value + "\"";
        std::vector<std::string> args{"apply", license(name), "--create", "--kdf", "min"};
        args.insert(args.end(), signing.begin(), signing.end());
        // When signing options are given, stdin is the license password, then the issuer
        // passphrase, then the JSON. Without them, the passphrase line is left out.
        licenseTool(args, (signing.empty() ? "" : std::string(passphrase) + "\n") + changes + "}");
        return license(name);
    }

    // A portfolio watching the license folder and knowing the license password.
    void setUp()
    {
        // The folder must exist before watch names it. Init, watch and password add run in that
        // order, each on the portfolio made by the one before. The license password, as add's
        // second stdin line, lets later scans open the licenses.
        std::filesystem::create_directories(licenses());
        ok({"init", "--kdf", "min"});
        ok({"watch", licenses()});
        ok({"password", "add"}, std::string(licensePassword) + "\n");
    }

    std::string show(const std::string &file) const { return licenseTool({"show", file}); }

    TempFolder temp;
    // Initialised from temp, so temp must stay declared above it: members are built in declaration
    // order.
    std::string portfolioFile = temp.path() + "/pf/portfolio";
};

TEST_F(PortfolioTool, AnIssuersQuestionsAboutAllLicensesAreAnswered)
{
    setUp();
    makeLicense("acme.lf", {{"Company Name", "ACME, Inc."}, {"Hard Expiration Date", dateFromToday(10)}});
    makeLicense("acme-labs.lf", {{"Company Name", "Acme Labs"}, {"Soft Expiration Date", dateFromToday(45)}});
    makeLicense("globex.lf", {{"Company Name", "Globex"}, {"Hard Expiration Date", dateFromToday(-3)}});
    licenseTool({"ids", license("globex.lf"), "add", "1062614849"});
    makeLicense("initech.lf", {{"Company Name", "Initech"}});

    // All four files are new and open with the known password, so none is locked or damaged.
    EXPECT_EQ(ok({"scan"}), "new 4, changed 0, unchanged 0, locked 0, damaged 0, missing 0\n");
    // Keeps only rows that start with the license folder's path, taking the text before the first
    // space and reducing it to a file name; headers and summaries drop out.
    const auto files = [&](const std::vector<std::string> &args) {
        std::vector<std::string> names;
        for (const auto &line : lines(ok(args)))
            if (line.starts_with(licenses()))
                names.push_back(std::filesystem::path(line.substr(0, line.find(' '))).filename());
        return names;
    };
    // acme.lf's hard date is 10 days away; acme-labs.lf has only a soft date, 45 days away, so it
    // needs the wider window of the next query.
    EXPECT_EQ(files({"list", "--expiring", "30"}), std::vector<std::string>{"acme.lf"});
    // acme-labs.lf sorts before acme.lf because '-' is below '.'.
    EXPECT_EQ(files({"list", "--expiring", "45"}), (std::vector<std::string>{"acme-labs.lf", "acme.lf"}));
    EXPECT_EQ(files({"list", "--expired"}), std::vector<std::string>{"globex.lf"});
    EXPECT_EQ(files({"list", "--computer", "1062614849"}), std::vector<std::string>{"globex.lf"});
    // "company name" matches the "Company Name" caption and ACME matches "Acme Labs", so both the
    // field name and the text match ignore case.
    EXPECT_EQ(files({"list", "--where", "company name~ACME"}), (std::vector<std::string>{"acme-labs.lf", "acme.lf"}));
    EXPECT_EQ(files({"list", "--where", "char.1~acme", "--expiring", "30"}), std::vector<std::string>{"acme.lf"});
    // "Acme Labs" comes before "ACME, Inc." only under a comparison that ignores case, where the
    // space ranks below the comma.
    EXPECT_EQ(files({"list", "--sort", "Company Name"}),
              (std::vector<std::string>{"acme-labs.lf", "acme.lf", "globex.lf", "initech.lf"}));

    const std::string json = ok({"list", "--expired", "--json"});
    EXPECT_NE(json.find("\"file\": \"" + license("globex.lf") +
                        "\", \"status\": \"opened\", \"signed_by\": null, "
                        "\"char.1\": \"Globex\""),
              std::string::npos)
        << json;
    // acme-labs.lf has no soft date, so date.1 is null. Globex's date.2 is printed in ISO form,
    // three days back.
    EXPECT_NE(json.find("\"date.1\": null, \"date.2\": \"" + addDays(todayIso(), -3) + "\""), std::string::npos)
        << json;

    // Renewing those that expire within 30 days by a year changes acme.lf alone, and says so.
    const std::string dryRun = ok({"renew", "--expiring", "30", "--by", "365", "--dry-run"});
    EXPECT_NE(dryRun.find("acme.lf: date.2 " + dateFromToday(10) + " -> " + dateFromToday(375)), std::string::npos)
        << dryRun;
    EXPECT_NE(show(license("acme.lf")).find("Hard Expiration Date: " + dateFromToday(10)), std::string::npos);
    const std::string before = show(license("acme-labs.lf"));
    // The last output line is the summary: only acme.lf fell inside the 30-day window.
    EXPECT_EQ(lines(ok({"renew", "--expiring", "30", "--by", "365"})).back(), "1 renewed, 0 not renewed");
    EXPECT_NE(show(license("acme.lf")).find("Hard Expiration Date: " + dateFromToday(375)), std::string::npos);
    EXPECT_EQ(show(license("acme-labs.lf")), before);
    // The renewal recorded its own write, so the scan sees nothing changed.
    EXPECT_EQ(ok({"scan"}), "new 0, changed 0, unchanged 4, locked 0, damaged 0, missing 0\n");

    // A license named by file, with --to and one date.
    ok({"renew", license("acme-labs.lf"), "--to", "12/31/2031", "--field", "date.1"});
    EXPECT_NE(show(license("acme-labs.lf")).find("Soft Expiration Date: 12/31/2031"), std::string::npos);

    // What changed in a license, and when.
    licenseTool({"set", license("acme.lf"), "Company Name", "ACME Corporation"});
    // A change made by the license tool, outside the portfolio, is counted as changed by the next
    // scan.
    EXPECT_EQ(ok({"scan"}), "new 0, changed 1, unchanged 3, locked 0, damaged 0, missing 0\n");
    const auto log = lines(ok({"log", license("acme.lf")}));
    // The log lines read, in order, issued, renewed, an unchecked third line, changed outside, and
    // the JSON detail of the change.
    ASSERT_EQ(log.size(), 5u) << ok({"log", license("acme.lf")});
    EXPECT_NE(log[0].find("  issued  "), std::string::npos);
    EXPECT_NE(log[1].find("  renewed  "), std::string::npos);
    EXPECT_NE(log[3].find("  changed outside  "), std::string::npos);
    EXPECT_NE(log[4].find("\"before\": \"ACME, Inc.\", \"after\": \"ACME Corporation\""), std::string::npos);
    EXPECT_NE(ok({"log", "--json", "--since", todayIso()}).find("\"kind\": \"renewed\""), std::string::npos);
    // --since tomorrow excludes every event made today, so the output is empty.
    EXPECT_EQ(ok({"log", "--since", addDays(todayIso(), 1)}), "");

    const auto csv = lines(ok({"export", "--csv"}));
    // One header line plus one row for each of the four licenses.
    ASSERT_EQ(csv.size(), 5u);
    EXPECT_TRUE(csv[0].starts_with("File,Status,Signed By,Company Name,User Name,")) << csv[0];
    // Two fields share the caption "Product Serial Number", so the header tells them apart with
    // char: and num: prefixes.
    EXPECT_NE(csv[0].find(",char:Product Serial Number,"), std::string::npos);
    EXPECT_NE(csv[0].find(",num:Product Serial Number,"), std::string::npos);
    // The third line is the second row. acme.lf is unsigned, so its Signed By cell is empty.
    EXPECT_NE(csv[2].find(",opened,,ACME Corporation,"), std::string::npos) << csv[2];
}

TEST_F(PortfolioTool, InitMakesAPrivateFolderAndNeverReplacesAFile)
{
    const std::string data = temp.path() + "/data";
    // With no --portfolio, the portfolio goes under XDG_DATA_HOME. The variable is unset right
    // after, so later runs in this process use their own paths.
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const ProcessResult made = runProcess(tool, {"portfolio", "init", "--kdf", "min", "--password-stdin"},
                                          std::string(portfolioPassword) + "\n");
    unsetenv("XDG_DATA_HOME");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    struct stat info {};
    ASSERT_EQ(stat((data + "/quillmark").c_str(), &info), 0);
    // The folder is private to its owner (0700) and the portfolio file too (0600).
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat((data + "/quillmark/portfolio").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A file whose name is the portfolio folder's name plus "x" sits beside that folder. A file
    // holding "keep" sits at the portfolio's path, and init must refuse with exit code 1 and leave
    // those bytes as they were.
    writeBytes(portfolioFile.substr(0, portfolioFile.rfind('/')) + "x", {});
    std::filesystem::create_directories(temp.path() + "/pf");
    writeBytes(portfolioFile, {'k', 'e', 'e', 'p'});
    const ProcessResult again = portfolio({"init", "--kdf", "min"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
    EXPECT_EQ(readBytes(portfolioFile), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(PortfolioTool, PasswordsAreCountedNeverShown)
{
    setUp();
    makeLicense("a.lf", {});
    makeLicense("b.lf", {});
    ok({"password", "add"}, "second license secret\n");
    ok({"scan"});
    const ProcessResult listed = portfolio({"password", "list"});
    // Passwords are listed by number with the count of licenses each opens; the second opens
    // neither file.
    EXPECT_EQ(listed.out, "2 license passwords known\n  1: opens 2 licenses\n  2: opens 0 licenses\n");
    EXPECT_EQ(listed.out.find(licensePassword), std::string::npos);
    EXPECT_EQ(ok({"password", "add"}, std::string(licensePassword) + "\n"),
              "the portfolio knows that license password already\n");
    // The portfolio password is wrong here, so opening fails with exit code 1 and the message
    // names the portfolio file.
    const ProcessResult wrong = runProcess(
        tool, {"portfolio", "list", "--portfolio", portfolioFile, "--password-stdin"}, "not the portfolio's\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "vestlock: " + portfolioFile + ": wrong password, or the file was altered\n");
}

// Names with a newline, control characters, quotes, commas and bytes outside UTF-8 are printed
// escaped: every row stays one line, the CSV one row and the JSON valid.
TEST_F(PortfolioTool, HostileFileNamesAreEscapedEverywhere)
{
    setUp();
    // Covers a newline, a tab, an escape sequence, bytes that are not UTF-8, a quote with a comma,
    // and a backslash.
    const std::vector<std::string> names{"new\nline.lf", "tab\tand\x1b[31mred.lf", "\xff\xfe bytes.lf",
                                         "quote\" and, comma.lf", "back\\slash.lf"};
    for (const auto &name : names)
        makeLicense(name, {{"Company Name", "Hostile"}});
    EXPECT_EQ(ok({"scan"}), "new 5, changed 0, unchanged 0, locked 0, damaged 0, missing 0\n");

    const std::string table = ok({"list"});
    // One header line plus one line per license, so no name broke a row.
    EXPECT_EQ(lines(table).size(), names.size() + 1) << table;
    // The table shows control bytes as \xNN, so the newline appears as \x0a.
    EXPECT_NE(table.find("new\\x0aline.lf"), std::string::npos);
    EXPECT_NE(table.find("tab\\x09and\\x1b[31mred.lf"), std::string::npos);
    EXPECT_NE(table.find("\\xff\\xfe bytes.lf"), std::string::npos);
    // A backslash is doubled, so a literal "\x" in a name cannot pass for an escape.
    EXPECT_NE(table.find("back\\\\slash.lf"), std::string::npos);

    const std::string csv = ok({"list", "--csv"});
    EXPECT_EQ(lines(csv).size(), names.size() + 1);
    EXPECT_TRUE(isUtf8(csv));
    // A CSV cell holding a quote or a comma is wrapped in quotes, with each quote inside doubled.
    EXPECT_NE(csv.find("\"" + licenses() + "/quote\"\" and, comma.lf\",opened,"), std::string::npos) << csv;

    const std::string json = ok({"list", "--json"});
    EXPECT_TRUE(isUtf8(json));
    // Newline is the only control byte allowed in the JSON output; every other one has to be
    // escaped.
    EXPECT_EQ(std::count_if(json.begin(), json.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
              0);
    // One line per license and two more; the newline in a name shows as \n, JSON's own escape.
    EXPECT_EQ(lines(json).size(), names.size() + 2);
    EXPECT_NE(json.find("new\\nline.lf"), std::string::npos);
    EXPECT_NE(json.find("quote\\\" and, comma.lf"), std::string::npos);
}

TEST(PortfolioOutput, TextsArePrintableAndCsvCellsQuotedAsRfc4180Says)
{
    // For each case: the text, its printable form, and its CSV cell. A cell is quoted only for a
    // comma, a quote, or a space at either end. Texts with escaped bytes are not quoted, since
    // escaping has removed their line breaks.
    const struct {
        std::string text;
        std::string printable;
        std::string cell;
    } cases[] = {
        {"plain", "plain", "plain"},
        {"a,b", "a,b", "\"a,b\""},
        {"say \"hi\"", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {" padded ", " padded ", "\" padded \""},
        {"line\r\nbreak", "line\\x0d\\x0abreak", "line\\x0d\\x0abreak"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad \xc3", "bad \\xc3", "bad \\xc3"},
        {"over\xc0\xaflong", "over\\xc0\\xaflong", "over\\xc0\\xaflong"},
        {"del\x7f", "del\\x7f", "del\\x7f"},
        {"back\\x41", "back\\\\x41", "back\\\\x41"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(printableText(c.text), c.printable) << c.text;
        // Each CSV row ends in CRLF.
        EXPECT_EQ(csvRow({c.text}), c.cell + "\r\n") << c.text;
    }
    // An empty cell stays empty, and an inner space needs no quoting.
    EXPECT_EQ(csvRow({"a", "", "b c"}), "a,,b c\r\n");
}

TEST_F(PortfolioTool, ASignedLicenseIsRenewedWithItsKeyOnly)
{
    setUp();
    const std::string key = temp.path() + "/issuer.key";
    const ProcessResult made =
        runProcess(tool, {"key", "create", key, "--kdf", "min", "--passphrase-stdin"}, std::string(passphrase) + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string publicKey = lines(made.out).front();
    const std::string file =
        makeLicense("signed.lf", {{"Hard Expiration Date", "1/31/2030"}}, {"--sign", key, "--passphrase-stdin"});
    ok({"scan"});
    const std::string listed = ok({"list"});
    // The list shows the hard date in ISO form followed by nine characters of the public key,
    // taken from offset 5.
    EXPECT_NE(listed.find("2030-01-31   " + publicKey.substr(5, 9)), std::string::npos) << listed;

    // A signed license is not renewed without its key, and the file keeps its date.
    const ProcessResult refused = portfolio({"renew", file, "--to", "1/31/2031"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("signed.lf: not renewed: "), std::string::npos) << refused.err;
    EXPECT_NE(show(file).find("Hard Expiration Date: 1/31/2030"), std::string::npos);

    ok({"renew", file, "--to", "1/31/2031", "--sign", key, "--passphrase-stdin"}, std::string(passphrase) + "\n");
    EXPECT_NE(show(file).find("Hard Expiration Date: 1/31/2031"), std::string::npos);
    const ProcessResult verified = runProcess(tool, {"verify", file, "--public-key", publicKey, "--password-stdin"},
                                              std::string(licensePassword) + "\n");
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

    // Changed after signing by someone with the password alone: the key will not vouch for it.
    const ProcessResult resealed = runProcess(RESEAL_LICENSE, {file, licensePassword, "num", "1", "77"}, "");
    ASSERT_EQ(resealed.exitCode, 0) << resealed.err;
    const std::vector<uint8_t> tampered = readBytes(file);
    const ProcessResult vouch = portfolio({"renew", file, "--to", "1/31/2032", "--sign", key, "--passphrase-stdin"},
                                          std::string(passphrase) + "\n");
    EXPECT_EQ(vouch.exitCode, 1);
    EXPECT_NE(vouch.err.find("signed.lf: not renewed: "), std::string::npos) << vouch.err;
    // Refused with the key too, and the tampered bytes are left as they were.
    EXPECT_EQ(readBytes(file), tampered);
}

TEST_F(PortfolioTool, AFileChangedSinceTheScanIsScannedBeforeItIsRenewed)
{
    setUp();
    const std::string file = makeLicense("a.lf", {{"Hard Expiration Date", "1/31/2030"}});
    ok({"scan"});
    // The file now says 6/30/2030, while the portfolio still records 1/31/2030.
    licenseTool({"set", file, "Hard Expiration Date", "6/30/2030"});
    ok({"renew", file, "--by", "1"});
    // One day from 6/30/2030 is 7/1/2030. From the recorded 1/31/2030 it would be 2/1/2030, so the
    // renewal read the file as it is now.
    EXPECT_NE(show(file).find("Hard Expiration Date: 7/1/2030"), std::string::npos);
}

// A license renewed whose record the portfolio refuses (here a trigger of its database): the run
// ends there, saying once which portfolio refused it and why.
TEST_F(PortfolioTool, ARenewalThePortfolioRefusesToRecordIsReportedOnce)
{
    setUp();
    const std::string file = makeLicense("a.lf", {{"Hard Expiration Date", "1/31/2030"}});
    ok({"scan"});
    {
        // Opened in process so a trigger can be put into the portfolio's database and saved. The
        // block ends, and the Portfolio with it, before the tool runs on the same file.
        std::unique_ptr<SealedFileStorage> storage;
        ASSERT_TRUE(SealedFileStorage::open(portfolioFile, portfolioPassword, storage).ok());
        Portfolio refusing(std::move(storage));
        ASSERT_TRUE(refusing.prepareOpened().ok());
        ASSERT_EQ(sqlite3_exec(refusing.storage().connection(),
                               "CREATE TRIGGER refuse BEFORE UPDATE ON licenses BEGIN SELECT RAISE(ABORT, "
                               "'refused by the test'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(refusing.save().ok());
    }
    const ProcessResult renewed = portfolio({"renew", file, "--by", "1"});
    EXPECT_EQ(renewed.exitCode, 1);
    // Exit code 1 and exactly one stderr line, naming the portfolio and the trigger's message.
    EXPECT_EQ(renewed.err, "vestlock: " + portfolioFile + ": recording a license: refused by the test\n");
    // The license file itself was already renewed, from 1/31/2030 to 2/1/2030, even though its
    // record was refused.
    EXPECT_NE(show(file).find("Hard Expiration Date: 2/1/2030"), std::string::npos);
}

// set changes any field through the portfolio: named and read as "vestlock set" names and reads
// them, each license in one save, recorded as "changed" with its values before and after.
TEST_F(PortfolioTool, SetChangesFieldsOfTheLicensesNamedAndRecordsBeforeAndAfter)
{
    setUp();
    const std::string acme = makeLicense("acme.lf", {{"Company Name", "ACME"}});
    // num.5 is set to 5 before the scan, so the change has a nonzero value before it.
    licenseTool({"set", acme, "num.5", "5"});
    const std::string globex = makeLicense("globex.lf", {{"Company Name", "Globex"}});
    const std::string other = makeLicense("other.lf", {{"Company Name", "Other"}});
    ok({"scan"});
    const std::string untouched = show(other);
    const std::vector<std::string> sets{"--set", "Company Name=ACME Ltd", "--set", "num.5=25",
                                        "--set", "date.2=12/31/2031"};

    std::vector<std::string> dryRun{"set", acme, "--dry-run"};
    dryRun.insert(dryRun.end(), sets.begin(), sets.end());
    // An unset date shows as 0/0/0. The dry run lists each field's old and new value and writes
    // nothing, as the show that follows confirms.
    EXPECT_EQ(ok(dryRun), acme + ": char.1 ACME -> ACME Ltd, num.5 5 -> 25, date.2 0/0/0 -> 12/31/2031\n"
                                 "would change 1 license\n");
    EXPECT_NE(show(acme).find("Company Name: ACME\n"), std::string::npos);

    std::vector<std::string> set{"set", acme, globex};
    set.insert(set.end(), sets.begin(), sets.end());
    const auto out = lines(ok(set));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "changed " + acme + ": char.1 ACME -> ACME Ltd, num.5 5 -> 25, date.2 0/0/0 -> 12/31/2031");
    // globex.lf never had num.5 set, so its value before is 0.
    EXPECT_EQ(out[1], "changed " + globex + ": char.1 Globex -> ACME Ltd, num.5 0 -> 25, date.2 0/0/0 -> 12/31/2031");
    EXPECT_EQ(out[2], "2 changed, 0 not changed");
    for (const auto &file : {acme, globex}) {
        const std::string shown = show(file);
        for (const char *value :
             {"Company Name: ACME Ltd\n", "Number of Allowed Users: 25\n", "Hard Expiration Date: 12/31/2031\n"})
            EXPECT_NE(shown.find(value), std::string::npos) << value << " in " << file << "\n" << shown;
    }
    EXPECT_EQ(show(other), untouched);
    // The portfolio recorded what it wrote: the next scan finds nothing changed.
    EXPECT_EQ(ok({"scan"}), "new 0, changed 0, unchanged 3, locked 0, damaged 0, missing 0\n");

    const auto log = lines(ok({"log", acme}));
    // The log lines read: issued, changed, and the JSON detail listing each field before and
    // after.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[1].find("  changed  " + acme), std::string::npos) << log[1];
    EXPECT_NE(log[2].find(R"({"key": "char.1", "caption": "Company Name", "before": "ACME", "after": "ACME Ltd"})"),
              std::string::npos)
        << log[2];
    EXPECT_NE(log[2].find(R"("key": "date.2", "caption": "Hard Expiration Date", "before": "0/0/0", )"
                          R"("after": "12/31/2031")"),
              std::string::npos)
        << log[2];
    const std::string json = ok({"log", globex, "--json"});
    EXPECT_NE(json.find("\"kind\": \"changed\""), std::string::npos) << json;
    EXPECT_NE(json.find(R"("before": "Globex", "after": "ACME Ltd")"), std::string::npos) << json;

    const ProcessResult unknown = portfolio({"set", temp.path() + "/nowhere.lf", "--set", "char.1=x"});
    EXPECT_EQ(unknown.exitCode, 1);
    // A file the portfolio has no record of is refused by name.
    EXPECT_NE(unknown.err.find("nowhere.lf: not in the portfolio"), std::string::npos) << unknown.err;
}

TEST_F(PortfolioTool, SetReSignsASignedLicenseAndRefusesOneChangedAfterSigning)
{
    setUp();
    const std::string key = temp.path() + "/issuer.key";
    const ProcessResult made =
        runProcess(tool, {"key", "create", key, "--kdf", "min", "--passphrase-stdin"}, std::string(passphrase) + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string publicKey = lines(made.out).front();
    const std::string file =
        makeLicense("signed.lf", {{"Company Name", "ACME"}}, {"--sign", key, "--passphrase-stdin"});
    ok({"scan"});

    const ProcessResult withoutKey = portfolio({"set", file, "--set", "Company Name=ACME Ltd"});
    EXPECT_EQ(withoutKey.exitCode, 1);
    EXPECT_NE(withoutKey.err.find("signed.lf: not changed: "), std::string::npos) << withoutKey.err;
    // Refused without the key: nothing changes, and the summary counts it as not changed.
    EXPECT_EQ(lines(withoutKey.out).back(), "0 changed, 1 not changed");

    ok({"set", file, "--set", "Company Name=ACME Ltd", "--sign", key, "--passphrase-stdin"},
       std::string(passphrase) + "\n");
    EXPECT_NE(show(file).find("Company Name: ACME Ltd"), std::string::npos);
    const ProcessResult verified = runProcess(tool, {"verify", file, "--public-key", publicKey, "--password-stdin"},
                                              std::string(licensePassword) + "\n");
    EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;

    const ProcessResult resealed = runProcess(RESEAL_LICENSE, {file, licensePassword, "num", "1", "77"}, "");
    ASSERT_EQ(resealed.exitCode, 0) << resealed.err;
    const std::vector<uint8_t> tampered = readBytes(file);
    // Even with the key, a file changed after signing is not changed, and its bytes stay as they
    // were.
    const ProcessResult vouch = portfolio({"set", file, "--set", "char.1=Other", "--sign", key, "--passphrase-stdin"},
                                          std::string(passphrase) + "\n");
    EXPECT_EQ(vouch.exitCode, 1);
    EXPECT_NE(vouch.err.find("signed.lf: not changed: "), std::string::npos) << vouch.err;
    EXPECT_EQ(readBytes(file), tampered);
}

TEST_F(PortfolioTool, UsageErrorsSayWhatIsWrong)
{
    // Each case pairs arguments with the start of the message it must produce; matching by
    // substring lets the text after a prefix such as "--where: " vary.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"portfolio"}, "missing init, watch, unwatch, password, scan, list, renew, set, log or export"},
        {{"portfolio", "frob"}, "unknown portfolio subcommand 'frob'"},
        {{"portfolio", "watch"}, "missing FOLDER"},
        {{"portfolio", "password"}, "missing add or list"},
        {{"portfolio", "list", "--to", "1/1/2030"}, "--to is for portfolio renew"},
        {{"portfolio", "scan", "--json"}, "--json is for portfolio list and log"},
        {{"portfolio", "list", "--json", "--csv"}, "--json and --csv exclude each other"},
        {{"portfolio", "list", "--where", "Company Name"}, "--where takes FIELD~TEXT"},
        {{"portfolio", "list", "--where", "Colour~red"}, "--where: "},
        {{"portfolio", "list", "--expiring", "-1"}, "--expiring takes a number of days, not '-1'"},
        {{"portfolio", "renew", "a.lf"}, "missing --to or --by"},
        {{"portfolio", "renew", "--by", "3"}, "missing FILE, --expiring, --expired, --computer or --where"},
        {{"portfolio", "renew", "a.lf", "--expired", "--by", "3"}, "FILE and the filters exclude each other"},
        {{"portfolio", "renew", "a.lf", "--to", "2/30/2030"}, "--to takes a date of the calendar"},
        {{"portfolio", "renew", "a.lf", "--to", "1/1/2030", "--by", "3"}, "--to and --by exclude each other"},
        {{"portfolio", "renew", "a.lf", "--by", "3", "--field", "date.3"}, "--field takes date.1 or date.2"},
        {{"portfolio", "export"}, "missing --csv"},
        {{"portfolio", "scan", "--sign", "k"}, "--sign is for portfolio renew"},
        {{"portfolio", "set", "a.lf"}, "missing --set"},
        {{"portfolio", "set", "--set", "char.1=x"}, "missing FILE"},
        {{"portfolio", "set", "a.lf", "--set", "Company Name"}, "--set takes FIELD=VALUE, not 'Company Name'"},
        {{"portfolio", "set", "a.lf", "--set", "Colour=red"}, "--set: "},
        {{"portfolio", "set", "a.lf", "--set", "num.1=many"}, "--set: num.1 Product Serial Number: \"many\" is not"},
        {{"portfolio", "set", "a.lf", "--set", "date.1=2/30/2030"}, "--set: date.1 Soft Expiration Date: "},
        {{"portfolio", "set", "a.lf", "--set", "char.1=\xff"}, "--set: char.1 Company Name: the text is not UTF-8"},
        {{"portfolio", "list", "--set", "char.1=x"}, "--set is for portfolio set"},
        {{"portfolio", "set", "a.lf", "--set", "char.1=x", "--sign", "k", "--dry-run"},
         "--sign and --dry-run exclude each other"},
    };
    for (const auto &c : cases) {
        const ProcessResult result = runProcess(tool, c.args, "");
        // Usage errors exit with 2, apart from the 1 of commands that fail when run. Stdin is
        // empty, so none of these reads a password first.
        EXPECT_EQ(result.exitCode, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(result.err.find("vestlock: " + c.message), std::string::npos)
            << ::testing::PrintToString(c.args) << "\n"
            << result.err;
    }
}

} // namespace
