// What trying the tool found: input without limit, password cells the tool cannot read back,
// names it should not make, drafts left behind, a full disk, a name taken at the last moment; and
// the machine-readable output of apply and issue.
#include "license_model/license_session.h"
#include "tool_fixture.h"
#include "vestlock_tool/commands/issue/issue_leftovers.h"
#include "vestlock_tool/commands/issue/issue_run.h"
#include "vestlock_tool/input_text.h"
#include "vestlock_tool/new_license.h"

#include <vestlock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

class IssueFaults : public ToolFolder {
protected:
    void SetUp() override
    {
        ToolFolder::SetUp();
        std::filesystem::create_directory(folder / "out");
    }

    // issue into out/ from customers.csv holding table, with the password on standard input
    // unless the table has a password column.
    ProcessResult issue(const std::string &table, std::vector<std::string> more = {}) const
    {
        write("customers.csv", table);
        std::vector<std::string> args = {"issue", "--data", path("customers.csv"), "--out", path("out"),
                                         "--kdf", "min"};
        args.insert(args.end(), more.begin(), more.end());
        const bool ownPasswords = std::find(more.begin(), more.end(), "--password-column") != more.end();
        return ownPasswords ? runProcess(tool, args, "") : run(args);
    }

    std::vector<std::string> made() const
    {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(folder / "out"))
            found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    static QJsonDocument json(const std::string &text)
    {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
        return document;
    }
};

TEST_F(IssueFaults, ApplyRefusesEndlessOrOversizedInputEarly)
{
    const std::string file = create("a.lf");
    const std::string before = readBytes(file);
    const std::string tooLarge = "vestlock: standard input: " + tooLargeText(kChangesLimit) + "\n";
    struct Case {
        std::string name;
        std::string script;
        std::string err;
    };
    const Case cases[] = {
        {"endless standard input", "(echo tulipcab; cat /dev/zero 2>/dev/null) | \"$0\" apply \"$1\" --password-stdin",
         tooLarge},
        {"endless file", "echo tulipcab | \"$0\" apply \"$1\" /dev/zero --password-stdin",
         "vestlock: /dev/zero: " + tooLargeText(kChangesLimit) + "\n"},
        {"one byte too many",
         "(echo tulipcab; printf '{}'; head -c " + std::to_string(kChangesLimit - 1) +
             " /dev/zero | tr '\\0' ' ') | \"$0\" apply \"$1\" --password-stdin",
         tooLarge},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = runProcess("/bin/sh", {"-c", c.script, tool, file}, "");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(readBytes(file), before);
    }
    // At the limit it is read.
    const ProcessResult atLimit =
        runProcess("/bin/sh",
                   {"-c",
                    "(echo tulipcab; printf '{}'; head -c " + std::to_string(kChangesLimit - 2) +
                        " /dev/zero | tr '\\0' ' ') | \"$0\" apply \"$1\" --password-stdin",
                    tool, file},
                   "");
    EXPECT_EQ(atLimit.exitCode, 0) << atLimit.err;
}

TEST_F(IssueFaults, PasswordCellsTheToolCannotReadBackAreRowProblems)
{
    const std::string longest(SecretBuffer::capacity, 'p');
    const ProcessResult result =
        issue("file,secret\nfine," + longest + "\nlong," + longest + "q\nbroken,\"two\nlines\"\ncr,\"a\rb\"\n",
              {"--password-column", "secret"});
    EXPECT_EQ(result.exitCode, 1);
    const std::string csv = path("customers.csv");
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{
                  "vestlock: " + csv + ":3: column \"secret\": the password is longer than 1024 bytes",
                  "vestlock: " + csv + ":4: column \"secret\": the password holds a line break",
                  "vestlock: " + csv + ":6: column \"secret\": the password holds a line break",
              }));
    EXPECT_EQ(made(), std::vector<std::string>{"fine.lf"});
    EXPECT_EQ(ok({"ids", path("out/fine.lf")}, longest + "\n"), "");

    // Found by --dry-run as well, before any file would be made.
    const ProcessResult dry = issue("file,secret\nx,\"a\nb\"\n", {"--password-column", "secret", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 1);
    EXPECT_NE(dry.err.find("the password holds a line break"), std::string::npos) << dry.err;
}

TEST_F(IssueFaults, NothingIsWrittenOutsideOut)
{
    // The password column as the name column would name a draft after the password, in the
    // current folder; it is refused before anything is read.
    write("customers.csv", "file\nsecret-one\n");
    const std::string script = "cd \"$1\" && exec \"$0\" issue --data customers.csv --out out --kdf min "
                               "--password-column FILE";
    const ProcessResult result = runProcess("/bin/sh", {"-c", script, tool, folder.string()}, "");
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(lines(result.err).front(), "vestlock: --password-column and --name-column name the same column");
    EXPECT_EQ(names(), (std::vector<std::string>{"customers.csv", "out"}));
    EXPECT_TRUE(made().empty());
}

TEST_F(IssueFaults, NamesWithControlCharactersAreRefusedAndLongNamesShortened)
{
    const std::string longName(300, 'n');
    const ProcessResult result =
        issue("file\n\"tab\there\"\n\"new\nline\"\n\"car\rriage\"\n" + longName + "/x\nGamma.LF\ndelta.Ini\n");
    EXPECT_EQ(result.exitCode, 1);
    const std::string csv = path("customers.csv");
    EXPECT_EQ(lines(result.err),
              (std::vector<std::string>{
                  "vestlock: " + csv + ":2: column \"file\": the file name \"tab\\x09here\" holds a control character",
                  "vestlock: " + csv + ":3: column \"file\": the file name \"new\\x0aline\" holds a control character",
                  "vestlock: " + csv + ":5: column \"file\": the file name \"car\\x0driage\" holds a control character",
                  "vestlock: " + csv + ":6: column \"file\": the file name \"" + std::string(36, 'n') + "..." +
                      std::string(34, 'n') + "/x\" holds '/'",
              }));
    // Extensions count in any case: no ".lf" is added to these.
    EXPECT_EQ(made(), (std::vector<std::string>{"Gamma.LF", "delta.Ini"}));
}

TEST_F(IssueFaults, IssueAndApplyKeepOneUtf8Rule)
{
    const ProcessResult latin1 = issue("file,Company Name\nok,Caf\xC3\xA9\nbad,Caf\xE9\n");
    EXPECT_EQ(latin1.exitCode, 1);
    EXPECT_EQ(latin1.err,
              "vestlock: " + path("customers.csv") + ":3: column \"Company Name\": the text is not UTF-8\n");
    EXPECT_EQ(made(), std::vector<std::string>{"ok.lf"});

    const ProcessResult set = run({"set", path("out/ok.lf"), "Company Name", "Caf\xE9"});
    EXPECT_EQ(set.exitCode, 2);
    EXPECT_EQ(lines(set.err).front(), "vestlock: the text is not UTF-8");

    // So what show --json prints of an issued file makes a copy through apply.
    const std::string copy = create("copy.lf");
    ok({"apply", copy}, std::string(password) + "\n" + ok({"show", path("out/ok.lf"), "--json"}));
    const ProcessResult diff = run({"diff", path("out/ok.lf"), copy});
    EXPECT_EQ(diff.exitCode, 0) << diff.out;
}

TEST_F(IssueFaults, DraftsOfAKilledIssueGoWhenTheirProcessHasEnded)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    waitpid(child, nullptr, 0); // its process id is free now
    const std::string dead = std::to_string(child), alive = std::to_string(getpid());
    const std::string random = "0123456789abcdef";
    const std::vector<std::string> leftovers = {
        ".acme." + dead + "-" + random + ".issuing",
        "..acme." + dead + "-" + random + ".issuing.fedcba9876543210.tmp",
    };
    const std::vector<std::string> kept = {
        ".beta." + alive + "-" + random + ".issuing", // its process runs
        "..beta." + alive + "-" + random + ".issuing.fedcba9876543210.tmp",
        ".gamma.0123456789abcdef.issuing", // not a name issue gives
        ".delta." + dead + "-" + random + ".issuing.bak",
        "notes.txt",
    };
    for (const auto &name : leftovers)
        write("out/" + name, "draft");
    for (const auto &name : kept)
        write("out/" + name, "keep");

    EXPECT_EQ(issuingDraftOwner(leftovers[0]), child);
    EXPECT_EQ(issuingDraftOwner(leftovers[1]), child);
    EXPECT_EQ(issuingDraftOwner(kept[2]), 0);
    EXPECT_EQ(issuingDraftOwner(kept[3]), 0);

    // A dry run writes nothing, and so removes nothing either.
    EXPECT_EQ(issue("file\nnew\n", {"--dry-run"}).exitCode, 0);
    EXPECT_EQ(made().size(), leftovers.size() + kept.size());

    const ProcessResult result = issue("file\nnew\n");
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> expected = kept;
    expected.push_back("new.lf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(made(), expected);
}

TEST_F(IssueFaults, AFullDiskIsNotReportedAsKeepingAnOldVersion)
{
    // A file size limit of zero makes every write fail, as a full disk does; the shell ignores
    // the signal that would otherwise end the tool.
    const std::string limited = "ulimit -f 0; trap '' XFSZ; exec \"$@\"";
    const std::vector<std::vector<std::string>> commands = {
        {"create", path("out/new.lf"), "--kdf", "min", "--password-stdin"},
        {"issue", "--data", path("customers.csv"), "--out", path("out"), "--kdf", "min", "--password-stdin"},
    };
    write("customers.csv", "file\nnew\n");
    for (const auto &command : commands) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> args = {"-c", limited, "sh", tool};
        args.insert(args.end(), command.begin(), command.end());
        const ProcessResult result = runProcess("/bin/sh", args, std::string(password) + "\n");
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err.find("old version"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(path("out/new.lf") + ": the license file could not be created: it could not be "
                                                       "written; no file was made"),
                  std::string::npos)
            << result.err;
        EXPECT_TRUE(made().empty()); // neither the file nor a draft
    }
}

// Another program takes the name after the check and before the link: the link, which never
// replaces, refuses, the other file stays, and nothing else is left.
TEST_F(IssueFaults, ANameTakenMeanwhileIsNeverReplaced)
{
    // Another program creates the name while the license is being made, woken by the save opening
    // the folder to write the new file (unnamed, so it shows no entry) or by a temp file's entry:
    // the name was checked by then. On a busy machine the save may still get there first, so the
    // race is run until the other program wins it once.
    const std::string target = path("out/raced.lf");
    const std::string theirs = "the other program's";
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::remove_all(folder / "out");
        std::filesystem::create_directory(folder / "out");
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path("out").c_str(), IN_CREATE | IN_MOVED_TO | IN_OPEN), 0);
        bool rivalFirst = false;
        std::thread rival([&] {
            alignas(inotify_event) char events[4096];
            if (read(watch, events, sizeof events) <= 0)
                return;
            const int fd = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            rivalFirst = ::write(fd, theirs.data(), theirs.size()) == static_cast<ssize_t>(theirs.size());
            close(fd);
        });
        const NewLicenseResult result = createLicense(target, password, VL_KDF_MIN, LicenseChanges{});
        rival.join();
        close(watch);
        if (!rivalFirst) {
            EXPECT_EQ(result.code, VL_OK);
            continue;
        }
        EXPECT_EQ(result.code, VL_ERR_EXISTS);
        EXPECT_EQ(readBytes(target), theirs);
        EXPECT_EQ(made(), std::vector<std::string>{"raced.lf"});
        return;
    }
    FAIL() << "the other program never took the name first";
}

TEST_F(IssueFaults, ApplyAndIssueReportInJson)
{
    const std::string file = create("a.lf");
    ok({"apply", file}, std::string(password) + "\n{\"ids\": [5, 9]}");
    const QJsonObject changed =
        json(ok({"apply", file, "--json"},
                std::string(password) + "\n{\"Company Name\": \"ACME\", \"ids\": {\"add\": [7], \"remove\": [5]}}"))
            .object();
    const QJsonArray fields = changed["changed"].toArray();
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0]["key"].toString(), "char.1");
    EXPECT_EQ(fields[0]["before"].toString(), "");
    EXPECT_EQ(fields[0]["after"].toString(), "ACME");
    EXPECT_EQ(changed["ids"]["removed"].toArray(), QJsonArray{5});
    EXPECT_EQ(changed["ids"]["added"].toArray(), QJsonArray{7});
    EXPECT_EQ(json(ok({"ids", file, "--json"})).object()["ids"].toArray(), (QJsonArray{9, 7}));

    const ProcessResult fieldList = runProcess(tool, {"fields", "--json"}, "");
    const QJsonArray all = json(fieldList.out).array();
    ASSERT_EQ(all.size(), VL_CHAR_VARIABLES + VL_NUM_VARIABLES + VL_DATE_VARIABLES);
    EXPECT_EQ(all[0]["key"].toString(), "char.1");
    EXPECT_EQ(all[0]["caption"].toString(), "Company Name");
    EXPECT_EQ(all[0]["kind"].toString(), "char");

    write("out/taken.lf", "x");
    const ProcessResult issued = issue("file,Number of Allowed Users\nfirst,1\ntaken,2\nbad,many\n", {"--json"});
    EXPECT_EQ(issued.exitCode, 1);
    const QJsonArray rows = json(issued.out).array();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0]["line"].toInt(), 2);
    EXPECT_EQ(rows[0]["file"].toString().toStdString(), path("out/first.lf"));
    EXPECT_EQ(rows[0]["status"].toString(), "issued");
    EXPECT_TRUE(rows[0]["error"].isNull());
    EXPECT_EQ(rows[1]["status"].toString(), "failed");
    EXPECT_NE(rows[1]["error"].toString().toStdString().find("exists already"), std::string::npos);
    EXPECT_EQ(rows[2]["status"].toString(), "failed");
    EXPECT_TRUE(rows[2]["file"].isNull() || rows[2]["file"].isString());

    // -q leaves the summary out, not the problems.
    const ProcessResult quiet = issue("file\nsecond\ntaken\n", {"-q"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_NE(quiet.err.find("exists already"), std::string::npos);
}

// A row counts as issued only once the folder sync after its batch succeeded: a name that may not
// survive a crash is no license issued. Run in this process, with the model's folder sync faked.
TEST_F(IssueFaults, AFailedFolderSyncLeavesItsBatchNotIssuedAndRemovesItsFiles)
{
    write("customers.csv", "file,Company Name\nfirst,A\nsecond,B\nthird,C\n");
    write("pw", std::string(password) + "\n");
    IssueOptions options;
    options.dataFile = path("customers.csv");
    options.outFolder = path("out");
    options.kdf.strength = VL_KDF_MIN;
    options.jobs = 1;
    options.json = true;
    options.password.source = {SecretSource::From::File, -1, path("pw")};
    options.password.option = "--password-file";

    struct Case {
        int32_t sync;
        const char *status;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {VL_ERR_WRITE, "failed", {}},
        {VL_OK, "issued", {"first.lf", "second.lf", "third.lf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        std::vector<std::string> synced;
        setFolderSyncForTests([&](const std::string &folder) {
            synced.push_back(folder);
            return c.sync;
        });
        ::testing::internal::CaptureStdout();
        const int status = runIssue(options);
        const std::string out = ::testing::internal::GetCapturedStdout();
        setFolderSyncForTests(nullptr);

        EXPECT_EQ(status, c.sync == VL_OK ? 0 : 1);
        ASSERT_FALSE(synced.empty());
        EXPECT_EQ(synced.front(), options.outFolder);
        const QJsonArray rows = json(out).array();
        ASSERT_EQ(rows.size(), 3);
        for (const auto &row : rows) {
            const QJsonObject outcome = row.toObject();
            EXPECT_EQ(outcome["status"].toString().toStdString(), c.status);
            EXPECT_EQ(outcome["error"].isNull(), c.sync == VL_OK);
        }
        EXPECT_EQ(made(), c.files);
    }
}

TEST_F(IssueFaults, DiffCountsRepeatedIdsAndQuietPrintsNothing)
{
    const std::string a = create("a.lf"), b = create("b.lf");
    ok({"apply", a}, std::string(password) + "\n{\"ids\": [5, 5]}");
    ok({"apply", b}, std::string(password) + "\n{\"ids\": [5]}");
    const ProcessResult result = run({"diff", a, b});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lines(result.out), (std::vector<std::string>{"< num.8 Number of Computer IDs Authorized: 2",
                                                           "> num.8 Number of Computer IDs Authorized: 1", "< id 5"}));
    const ProcessResult quiet = run({"diff", a, b, "-q"});
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_EQ(quiet.out, "");
}

} // namespace
