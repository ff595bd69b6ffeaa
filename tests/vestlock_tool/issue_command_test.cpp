// "vestlock issue" through the built tool: one complete file per good row, none for a bad one.
#include "tool_fixture.h"

#include <vestlock.h>

namespace {

class IssueCommand : public ToolFolder {
protected:
    // The template supplies values that an empty or absent column leaves in place: an expiration
    // type, 5 allowed users and the computer ID 1.
    void SetUp() override
    {
        ToolFolder::SetUp();
        std::filesystem::create_directory(folder / "out");
        write("template.json", R"({"Expiration Type": "annual", "Number of Allowed Users": 5, "ids": [1]})");
    }

    // --kdf min keeps each key derivation short; the arguments in more are appended, so a later
    // option such as another --kdf comes after this one.
    std::vector<std::string> issue(std::vector<std::string> more) const
    {
        std::vector<std::string> args = {
            "issue", "--template", path("template.json"), "--data", path("customers.csv"), "--out", path("out"),
            "--kdf", "min"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    // Sorted so comparisons do not depend on the order the directory is listed in.
    std::vector<std::string> issued() const
    {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder / "out"))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string out(const std::string &name) const { return path("out/" + name); }
};

// A byte-order mark, CR LF, a quoted comma, a quoted line break, a doubled quote, an empty cell
// that keeps the template's value, a bad row in the middle and a row whose file exists.
const std::string customers = "\xEF\xBB\xBF"
                              "file,Company Name,User Address 1,Number of Allowed Users,Soft Expiration Date,ids\r\n"
                              "acme,\"ACME, Inc.\",\"1 Main St\r\nSpringfield\",10,12/31/2030,4242;9001\r\n"
                              "beta,\"Beta \"\"B\"\" Ltd\",,,0/0/0,\r\n"
                              "broken,Broken,,ten,2/30/2030,\r\n"
                              "taken,Taken,,,,\r\n"
                              "gamma.lf,Gamma,,7,1/1/2031,5\r\n";

TEST_F(IssueCommand, IssuesAFilePerGoodRowAndNoneForABadOne)
{
    write("customers.csv", customers);
    write("out/taken.lf", "not to be replaced");
    const ProcessResult result = run(issue({}));
    // One failed row makes the whole run exit with status 1, while the good rows are still issued.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lines(result.out).size(), 1u);
    // Rows acme, beta and gamma.lf are issued and rows broken and taken fail, hence 3 of 5 with 2
    // failed.
    EXPECT_EQ(result.out.rfind("issued 3 of 5 licenses, 2 failed, in ", 0), 0u) << result.out;
    const std::string csv = path("customers.csv");
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{
                  "vestlock: " + csv +
                      ":5: column \"Number of Allowed Users\": \"ten\" is not a whole number from "
                      "-2147483648 to 2147483647",
                  "vestlock: " + csv +
                      ":5: column \"Soft Expiration Date\": \"2/30/2030\" is not a date of the "
                      "calendar (MONTH/DAY/YEAR; 0/0/0 clears it)",
                  "vestlock: " + csv + ":6: " + out("taken.lf") + " exists already and is not replaced",
              }));
    // taken.lf is listed but still holds its old bytes; gamma.lf keeps its name without a second
    // ".lf".
    EXPECT_EQ(issued(), (std::vector<std::string>{"acme.lf", "beta.lf", "gamma.lf", "taken.lf"}));
    EXPECT_EQ(readBytes(out("taken.lf")), "not to be replaced");

    struct Expected {
        std::string file;
        std::vector<std::string> lines;
    };
    const Expected expected[] = {
        {"acme.lf",
         {"char.1 Company Name: ACME, Inc.", "char.3 User Address 1: 1 Main St\\x0d\\x0aSpringfield",
          "char.9 Expiration Type: annual", "num.5 Number of Allowed Users: 10",
          "date.1 Soft Expiration Date: 12/31/2030", "id 1: 4242", "id 2: 9001",
          "num.8 Number of Computer IDs Authorized: 2"}},
        {"beta.lf",
         {"char.1 Company Name: Beta \"B\" Ltd", "char.3 User Address 1: ", "char.9 Expiration Type: annual",
          "num.5 Number of Allowed Users: 5", "date.1 Soft Expiration Date: 0/0/0", "id 1: 1"}},
        {"gamma.lf", {"char.1 Company Name: Gamma", "num.5 Number of Allowed Users: 7", "id 1: 5"}},
    };
    for (const auto &e : expected) {
        SCOPED_TRACE(e.file);
        const std::string shown = ok({"show", out(e.file)});
        for (const auto &line : e.lines)
            EXPECT_TRUE(hasLine(shown, line)) << line << "\n" << shown;
    }

    // Run again: every file exists now, none is replaced, and the run says so.
    const std::string acme = readBytes(out("acme.lf"));
    // On the second run the four existing files are refused and broken is still bad, so all 5
    // fail; --jobs 1 does not change that count.
    const ProcessResult again = run(issue({"--jobs", "1"}));
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.out.rfind("issued 0 of 5 licenses, 5 failed, in ", 0), 0u) << again.out;
    EXPECT_EQ(readBytes(out("acme.lf")), acme);
}

TEST_F(IssueCommand, DryRunChecksEveryRowAndWritesNothing)
{
    write("customers.csv", customers);
    const ProcessResult result = run(issue({"--dry-run"}), "");
    EXPECT_EQ(result.exitCode, 1);
    // The folder is fresh here, so no taken.lf exists: only broken fails, giving 4 of 5.
    EXPECT_EQ(result.out, "dry run: 4 of 5 rows would be issued, 1 failed; nothing was written\n");
    EXPECT_EQ(lines(result.err).size(), 2u) << result.err; // the two problems of line 5
    EXPECT_TRUE(issued().empty());

    // Without a byte-order mark and with LF line ends, a table with no problems makes a dry run
    // exit with status 0.
    write("customers.csv", "file,Company Name\na,A\nb,B\n");
    const ProcessResult clean = run(issue({"--dry-run"}), "");
    EXPECT_EQ(clean.exitCode, 0);
    EXPECT_EQ(clean.out, "dry run: 2 of 2 rows would be issued, 0 failed; nothing was written\n");
    EXPECT_TRUE(issued().empty());
}

TEST_F(IssueCommand, RefusesATableOrTemplateItCannotUseBeforeWritingAnything)
{
    struct Case {
        std::string name;
        std::string csv;
        std::string templ;
        std::vector<std::string> extra;
        std::string error; // the start of standard error, "CSV" for the table's path
    };
    const std::string templ = R"({"Expiration Type": "annual"})";
    // Each case must fail with exit status 1 before a single file is written.
    const Case cases[] = {
        {"unknown column",
         "file,Compny Name\na,A\n",
         templ,
         {},
         "vestlock: CSV:1: column \"Compny Name\": unknown field \"Compny Name\"; did you mean \"Company Name\"?"},
        {"ambiguous column",
         "file,Product Serial Number\na,1\n",
         templ,
         {},
         "vestlock: CSV:1: column \"Product Serial Number\": the field name \"Product Serial Number\" is ambiguous"},
        {"no name column",
         "Company Name\nA\n",
         templ,
         {},
         "vestlock: CSV:1: no column \"file\" to name the files; choose one with --name-column"},
        {"same field twice",
         "file,Company Name,char.1\na,A,B\n",
         templ,
         {},
         "vestlock: CSV:1: columns \"Company Name\" and \"char.1\" are the same field"},
        {"unclosed quote",
         "file,Company Name\na,\"A\nb,B\n",
         templ,
         {},
         "vestlock: CSV:2: a field opened by '\"' on this line is never closed"},
        {"bad template",
         "file\na\n",
         "{\"ids\": {\"remove\": [1]}}",
         {},
         "vestlock: TEMPLATE:1: ids.remove: a new file has no computer IDs to remove"},
        {"missing password column",
         "file\na\n",
         templ,
         {"--password-column", "secret"},
         "vestlock: CSV:1: no password column \"secret\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write("customers.csv", c.csv);
        write("template.json", c.templ);
        std::vector<std::string> args = issue(c.extra);
        // Cases with extra options run with empty standard input; the others use run.
        const ProcessResult result = c.extra.empty() ? run(args) : runProcess(tool, args, "");
        EXPECT_EQ(result.exitCode, 1);
        std::string expected = c.error;
        // The placeholders are swapped for the real paths; 3 and 8 are the lengths of "CSV" and
        // "TEMPLATE".
        if (const auto at = expected.find("CSV"); at != std::string::npos)
            expected.replace(at, 3, path("customers.csv"));
        if (const auto at = expected.find("TEMPLATE"); at != std::string::npos)
            expected.replace(at, 8, path("template.json"));
        // Only the start of standard error is compared, so any text after the message is not
        // checked.
        EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
        EXPECT_TRUE(issued().empty());
    }
}

TEST_F(IssueCommand, APasswordColumnGivesEachFileItsOwnAndIsNotStored)
{
    write("customers.csv", "customer,secret,User Name\nx,pass-x,X\ny,pass-y,Y\nz,,Z\n");
    const ProcessResult result =
        runProcess(tool, issue({"--name-column", "customer", "--password-column", "secret"}), "");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vestlock: " + path("customers.csv") + ":4: column \"secret\": an empty password\n");
    EXPECT_EQ(issued(), (std::vector<std::string>{"x.lf", "y.lf"}));
    EXPECT_TRUE(hasLine(ok({"show", out("x.lf")}, "pass-x\n"), "char.2 User Name: X"));
    // Each file opens only with its own row's password, and that password does not appear in what
    // show prints.
    EXPECT_EQ(run({"show", out("y.lf")}, "pass-x\n").exitCode, 1);
    const std::string y = ok({"show", out("y.lf")}, "pass-y\n");
    EXPECT_EQ(y.find("pass-y"), std::string::npos);
}

TEST_F(IssueCommand, FilesThatShareAPasswordShareOneKeyAndOthersHaveTheirOwn)
{
    // The salt lies at bytes 32 to 47 of a license file; one key derivation gives one salt.
    const auto saltOf = [&](const std::string &name) { return readBytes(out(name)).substr(32, 16); };
    std::string table = "file,secret\n";
    // With three jobs, p1 falls on rows 0, 2 and 4, p2 on 1 and 5 and p3 on 3; each pair of files
    // must share a salt exactly when their passwords match.
    const std::vector<std::string> secrets = {"p1", "p2", "p1", "p3", "p1", "p2"};
    for (std::size_t i = 0; i < secrets.size(); ++i)
        table += "f" + std::to_string(i) + "," + secrets[i] + "\n";
    write("customers.csv", table);
    const ProcessResult result = runProcess(tool, issue({"--password-column", "secret", "--jobs", "3"}), "");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (std::size_t i = 0; i < secrets.size(); ++i) {
        const std::string name = "f" + std::to_string(i) + ".lf";
        EXPECT_TRUE(hasLine(ok({"show", out(name)}, secrets[i] + "\n"), "char.9 Expiration Type: annual")) << name;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(saltOf(name) == saltOf("f" + std::to_string(j) + ".lf"), secrets[i] == secrets[j]) << i << j;
    }

    // Without a password column every row uses the one password from input, so all three files
    // share a salt; a new run derives a new key with a new salt.
    write("customers.csv", "file\ng0\ng1\ng2\n");
    ASSERT_EQ(run(issue({"--jobs", "2"})).exitCode, 0);
    EXPECT_EQ(saltOf("g0.lf"), saltOf("g1.lf"));
    EXPECT_EQ(saltOf("g0.lf"), saltOf("g2.lf"));
    EXPECT_NE(saltOf("g0.lf"), saltOf("f0.lf")) << "another run derives its own key";
}

TEST_F(IssueCommand, ShowsProgressOnATerminalOnlyAndASummaryAlways)
{
    write("customers.csv", "file\na\nb\nc\n");
    // When the output is not a terminal, nothing goes to standard error and the summary line goes
    // to standard output.
    const ProcessResult piped = run(issue({}));
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.rfind("issued 3 of 3 licenses, 0 failed, in ", 0), 0u) << piped.out;

    write("customers.csv", "file\nd\ne\n");
    // On a terminal the password is asked twice and a progress line appears before the summary.
    const ProcessResult terminal =
        runOnTerminal(tool, issue({}), {{"New password: ", "tulipcab\n"}, {"Repeat the password: ", "tulipcab\n"}});
    EXPECT_EQ(terminal.exitCode, 0) << terminal.out;
    EXPECT_NE(terminal.out.find("] 0 issued, 0 failed, 2 left"), std::string::npos) << terminal.out;
    EXPECT_NE(terminal.out.find("issued 2 of 2 licenses, 0 failed"), std::string::npos) << terminal.out;
    // a to c are left from the first run, d and e are added by the second.
    EXPECT_EQ(issued(), (std::vector<std::string>{"a.lf", "b.lf", "c.lf", "d.lf", "e.lf"}));
    EXPECT_TRUE(hasLine(ok({"show", out("e.lf")}), "char.9 Expiration Type: annual"));
}

TEST_F(IssueCommand, AnInterruptFinishesTheFilesUnderWayAndLeavesNoDraft)
{
    // At the default strength each file of its own password takes a key derivation of at least
    // 0.1 s, so the one job is still busy when the interrupt comes. The interrupt waits for the
    // first file to appear: a fixed delay could come before the tool has started on a busy machine.
    std::string table = "file,secret\n";
    for (int i = 0; i < 100; ++i)
        table += "c" + std::to_string(i) + ",pass" + std::to_string(i) + "\n";
    write("customers.csv", table);
    // The shell gives a background job an empty standard input unless it is redirected anew.
    const std::string script = "exec 3<&0\n"
                               "\"$@\" <&3 & tool=$!\n"
                               "while [ -z \"$(ls -A " +
                               path("out") +
                               ")\" ] && kill -0 $tool 2>/dev/null; do\n"
                               "    sleep 0.02\n"
                               "done\n"
                               "kill -INT $tool\n"
                               "wait $tool\n";
    std::vector<std::string> args = {"-c", script, "sh", tool};
    // The interactive strength, one job and a password per row give each file its own slow key
    // derivation, so the interrupt arrives while work is still under way.
    for (const auto &arg : issue({"--kdf", "interactive", "--jobs", "1", "--password-column", "secret"}))
        args.push_back(arg);
    const ProcessResult result = runProcess("/bin/sh", args, "");
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.out.find("; interrupted, "), std::string::npos) << result.out;
    const std::vector<std::string> made = issued();
    // The interrupt stops the run before all 100 rows are done.
    EXPECT_LT(made.size(), 100u);
    for (const auto &name : made)
        EXPECT_NE(name[0], '.') << name; // no hidden draft
    if (!made.empty()) {
        // Sorting is by text ("c10.lf" comes before "c9.lf"), so the last name need not be the
        // last file written; whichever file it is, it must be complete and open with its row's
        // password.
        const std::string last = made.back().substr(1, made.back().size() - 4); // "cN.lf" -> "N"
        EXPECT_TRUE(hasLine(ok({"show", out(made.back())}, "pass" + last + "\n"), "char.9 Expiration Type: annual"));
    }
}

} // namespace
