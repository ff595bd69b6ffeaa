// "vestlock passwd" and "vestlock diff" through the built tool.
#include "tool_fixture.h"

#include <vestlock.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Both fixtures make their files with ToolFolder; the inputs below show these files open with the
// password tulipcab.
class PasswdCommand : public ToolFolder {};
class DiffCommand : public ToolFolder {};

TEST_F(PasswdCommand, AfterwardsTheOldPasswordIsRefusedAndTheNewOneOpens)
{
    const std::string file = create("a.lf");
    ok({"set", file, "Company Name", "ACME"});
    // Kept to prove that each refused passwd leaves the file byte for byte as it was.
    const std::string before = readBytes(file);

    struct Refusal {
        std::string input;
        std::string error;
    };
    // Standard input gives the old password on its first line and the new one on its second; a
    // wrong old password, an empty new one and a missing second line each end with exit code 1.
    const Refusal refusals[] = {
        {"wrong\nnew-secret\n", "vestlock: " + file + ": " + vl_errstr(VL_ERR_PASSWORD) + "\n"},
        {"tulipcab\n\n", "vestlock: the password is empty\n"},
        {"tulipcab\n", "vestlock: no new password given\n"},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.input);
        const ProcessResult result = run({"passwd", file, "--kdf", "min"}, r.input);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, r.error);
        EXPECT_EQ(readBytes(file), before);
    }

    ok({"passwd", file, "--kdf", "min"}, "tulipcab\nnew-secret\n");
    // After the change, show given no input cannot open the file, while the new password on
    // standard input does.
    EXPECT_EQ(run({"show", file}).exitCode, 1);
    EXPECT_TRUE(hasLine(ok({"show", file}, "new-secret\n"), "char.1 Company Name: ACME"));

    // On the terminal: the old password, then the new one twice.
    const ProcessResult typed = runOnTerminal(
        tool, {"passwd", file, "--kdf", "min"},
        {{"Password: ", "new-secret\n"}, {"New password: ", "third\n"}, {"Repeat the password: ", "third\n"}});
    // On a terminal the new password is asked for twice, and the typed text must not show up in
    // the output.
    EXPECT_EQ(typed.exitCode, 0) << typed.out;
    EXPECT_EQ(typed.out.find("third"), std::string::npos) << typed.out;
    EXPECT_EQ(run({"show", file}, "new-secret\n").exitCode, 1);
    EXPECT_EQ(run({"show", file}, "third\n").exitCode, 0);
}

TEST_F(DiffCommand, ExitsZeroForTheSameOneForADifferenceTwoForTrouble)
{
    const std::string a = create("a.lf");
    const std::string b = create("b.lf");
    // Both files start alike: the same company name and the single ID 7.
    for (const auto &file : {a, b}) {
        ok({"set", file, "Company Name", "ACME"});
        ok({"ids", file, "add", "7"});
    }
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> changeB; // commands run on B before the diff
        int exitCode;
        std::vector<std::string> out;
    };
    // Changes to B build up from case to case, so 'IDs differ' first sets B's fields back to A's
    // values. Adding 7 again and then removing one 7 leaves B with 7 and 9001, so num.8 goes from
    // 1 to 2 and only 9001 is listed. Lines starting '<' come from A and '>' from B.
    const Case cases[] = {
        {"the same", {}, 0, {}},
        {"fields differ",
         {{"set", b, "Company Name", "ACME Corp"}, {"set", b, "Soft Expiration Date", "12/31/2030"}},
         1,
         {"< char.1 Company Name: ACME", "> char.1 Company Name: ACME Corp", "< date.1 Soft Expiration Date: 0/0/0",
          "> date.1 Soft Expiration Date: 12/31/2030"}},
        {"IDs differ",
         {{"set", b, "Company Name", "ACME"},
          {"set", b, "Soft Expiration Date", "0/0/0"},
          {"ids", b, "add", "9001"},
          {"ids", b, "add", "7"},
          {"ids", b, "remove", "7"}},
         1,
         {"< num.8 Number of Computer IDs Authorized: 1", "> num.8 Number of Computer IDs Authorized: 2", "> id 9001"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto &command : c.changeB)
            ok(command);
        // Exit code 0 means equal and 1 means different; a difference goes to standard output and
        // standard error stays empty.
        const ProcessResult result = run({"diff", a, b});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(lines(result.out), c.out);
        EXPECT_EQ(result.err, "");
    }

    // The same difference as JSON.
    const ProcessResult json = run({"diff", b, a, "--json"});
    EXPECT_EQ(json.exitCode, 1);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json.out), &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out;
    const QJsonArray fields = root["fields"].toArray();
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields[0]["key"].toString(), "num.8");
    EXPECT_EQ(fields[0]["caption"].toString(), "Number of Computer IDs Authorized");
    EXPECT_EQ(fields[0]["a"].toInt(), 2);
    EXPECT_EQ(fields[0]["b"].toInt(), 1);
    EXPECT_EQ(root["ids"]["only_a"].toArray(), QJsonArray{9001});
    EXPECT_EQ(root["ids"]["only_b"].toArray(), QJsonArray{});

    // A file of another password: the second line of standard input opens it, else it is named.
    const std::string other = path("other.lf");
    ok({"create", other, "--kdf", "min"}, "other\n");
    // With no input only one password is available, which fails on other.lf: exit code 2, nothing
    // on standard output, and the error names the file.
    const ProcessResult refused = run({"diff", a, other});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.err, "vestlock: " + other + ": " + vl_errstr(VL_ERR_PASSWORD) + "\n");
    EXPECT_EQ(refused.out, "");
    // The first input line opens a and the second opens other, so the diff runs and finds
    // differences.
    const ProcessResult twoPasswords = run({"diff", a, other}, "tulipcab\nother\n");
    EXPECT_EQ(twoPasswords.exitCode, 1) << twoPasswords.err;
    // A holds ID 7 and other holds no ID, so 7 is listed as only in A.
    EXPECT_TRUE(hasLine(twoPasswords.out, "< id 7"));

    // A file that is not a license also ends with exit code 2, with the VL_ERR_NOT_LICENSE text.
    write("notes.txt", "plainly not a license file\n");
    const ProcessResult notLicense = run({"diff", path("notes.txt"), a});
    EXPECT_EQ(notLicense.exitCode, 2);
    EXPECT_EQ(notLicense.err, "vestlock: " + path("notes.txt") + ": " + vl_errstr(VL_ERR_NOT_LICENSE) + "\n");
    EXPECT_EQ(runProcess(tool, {"diff", a}, "").exitCode, 2); // usage
}

} // namespace
