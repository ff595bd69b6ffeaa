// Signed licenses from the tool: issuer keys, --sign on every command that writes a license, and
// verify, show and diff on what they wrote. Each case runs the built tool.
#include "../license_model/earlier_version_files.h"
#include "signing_fixture.h"

#include <vestlock.h>

namespace {

TEST_F(ToolSigning, KeyCommandsMakeAKeyAndPrintItsPublicKeyAndId)
{
    const std::string publicKey = makeKey("issuer.key");
    // The public key text is one character shorter than VL_PUBLIC_KEY_SIZE.
    ASSERT_EQ(publicKey.size(), VL_PUBLIC_KEY_SIZE - 1u);
    // rfind with position 0 checks only the prefix.
    EXPECT_EQ(publicKey.rfind("VLK1:", 0), 0u);
    const std::string line = std::string(passphrase) + "\n";
    // key public prints the same text that key create printed.
    EXPECT_EQ(runProcess(tool, {"key", "public", path("issuer.key"), "--passphrase-stdin"}, line).out,
              publicKey + "\n");
    // With --c the same key is printed inside double quotes.
    EXPECT_EQ(runProcess(tool, {"key", "public", path("issuer.key"), "--c", "--passphrase-stdin"}, line).out,
              "\"" + publicKey + "\"\n");
    // The key id equals the nine characters after the five-character "VLK1:" prefix, as the
    // fixture's keyId takes them.
    EXPECT_EQ(runProcess(tool, {"key", "id", path("issuer.key"), "--passphrase-stdin"}, line).out,
              keyId(publicKey) + "\n");

    struct Case {
        Args args;
        std::string input;
        int exitCode;
        std::string err;
    };
    const std::string key = path("issuer.key");
    // The first four cases fail at run time with exit status 1; the last three are misused options
    // or actions, which give exit status 2 before any file is read.
    const Case cases[] = {
        {{"key", "create", key, "--passphrase-stdin"},
         line,
         1,
         "vestlock: " + key + ": " + vl_errstr(VL_ERR_EXISTS) + "\n"},
        // A key file of vestlock 1.2 keeps its public half under the passphrase.
        {{"key", "public", earlier_version::writeFile(path("earlier.key"), earlier_version::kKeyFile),
          "--passphrase-stdin"},
         "not the passphrase\n",
         1,
         "vestlock: " + path("earlier.key") + ": " + vl_errstr(VL_ERR_KEY_PASSPHRASE) + "\n"},
        {{"key", "id", path("absent.key"), "--passphrase-stdin"},
         line,
         1,
         "vestlock: " + path("absent.key") + ": the file does not exist\n"},
        {{"key", "create", path("new.key"), "--passphrase-stdin"}, "\n", 1, "vestlock: the passphrase is empty\n"},
        {{"key", "id", key, "--c"}, "", 2, "vestlock: --c is for key public\n"},
        {{"key", "public", key, "--kdf", "min"}, "", 2, "vestlock: --kdf is for key create\n"},
        {{"key", "make", key}, "", 2, "vestlock: unknown key action 'make', expected create, public or id\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ProcessResult result = runProcess(tool, c.args, c.input);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Only the start of standard error is compared, so lines after the expected message do not
        // fail the case.
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        // In no case, failed or not, does the passphrase reach standard output.
        EXPECT_EQ(result.out.find(passphrase), std::string::npos);
    }
    // The empty-passphrase case leaves no key file behind.
    EXPECT_FALSE(std::filesystem::exists(path("new.key")));
}

TEST_F(ToolSigning, OnATerminalThePassphraseIsAskedAfterThePasswordAndNeverEchoed)
{
    const std::string secret = passphrase;
    const std::string key = path("issuer.key");
    // runOnTerminal answers each prompt when it appears; a repeat that differs by one trailing
    // character has to be refused.
    const ProcessResult mismatch =
        runOnTerminal(tool, {"key", "create", key, "--kdf", "min"},
                      {{"New issuer key passphrase: ", secret + "\n"}, {"Repeat the passphrase: ", secret + "x\n"}});
    EXPECT_EQ(mismatch.exitCode, 1);
    // On a terminal the message is looked for in out, where the terminal's output is captured.
    EXPECT_NE(mismatch.out.find("vestlock: the passphrases do not match"), std::string::npos) << mismatch.out;
    // A mismatch creates no key file, so the next create with the same path can succeed.
    EXPECT_FALSE(std::filesystem::exists(key));
    const ProcessResult made =
        runOnTerminal(tool, {"key", "create", key, "--kdf", "min"},
                      {{"New issuer key passphrase: ", secret + "\n"}, {"Repeat the passphrase: ", secret + "\n"}});
    EXPECT_EQ(made.exitCode, 0) << made.out;
    // Typed secrets are not echoed back into the captured terminal output.
    EXPECT_EQ(made.out.find(secret), std::string::npos) << made.out;

    const std::string file = create("a.lf");
    // With --sign the prompts come in the order password, then issuer key passphrase.
    const ProcessResult signedSet =
        runOnTerminal(tool, {"set", file, "num.1", "5", "--sign", key},
                      {{"Password: ", std::string(password) + "\n"}, {"Issuer key passphrase: ", secret + "\n"}});
    EXPECT_EQ(signedSet.exitCode, 0) << signedSet.out;
    EXPECT_EQ(signedSet.out.find(secret), std::string::npos) << signedSet.out;
    EXPECT_NE(ok({"show", file}).find("signed by issuer key"), std::string::npos);
}

TEST_F(ToolSigning, EveryCommandThatWritesALicenseSignsIt)
{
    const std::string publicKey = makeKey("issuer.key");
    const std::string key = path("issuer.key");
    const std::string plain = create("plain.lf");
    write("t.json", "{\"Company Name\": \"ACME\"}");
    write("rows.csv", "file,User Name\nissued1,Ann\nissued2,Bob\n");
    std::filesystem::create_directory(folder / "out");

    struct Case {
        std::string name;
        std::string file; // what it writes
        Args args;
        std::string input;
    };
    // Each case names the file its command writes; every case except create, apply --create and
    // issue writes plain.lf.
    const Case cases[] = {
        {"create", path("created.lf"), {"create", path("created.lf"), "--kdf", "min"}, both()},
        {"set", plain, {"set", plain, "Company Name", "ACME"}, both()},
        {"ids add", plain, {"ids", plain, "add", "42"}, both()},
        {"apply", plain, {"apply", plain}, both("{\"num.1\": 7}")},
        {"apply --create",
         path("applied.lf"),
         {"apply", path("applied.lf"), "--create", "--kdf", "min"},
         both("{\"num.1\": 7}")},
        {"apply CHANGES.json", plain, {"apply", plain, path("t.json")}, both()},
        {"passwd",
         plain,
         {"passwd", plain, "--kdf", "min"},
         std::string(password) + "\n" + password + "\n" + passphrase + "\n"},
        {"issue",
         path("out/issued2.lf"),
         {"issue", "--data", path("rows.csv"), "--out", path("out"), "--template", path("t.json"), "--kdf", "min",
          "-q"},
         both()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each starts from an unsigned file, so the signature is this command's own.
        if (c.file == plain) {
            std::filesystem::remove(plain);
            create("plain.lf");
        }
        // signedWith adds --sign and --passphrase-stdin, so both() gives the password line and
        // then the passphrase line.
        const ProcessResult written = run(signedWith(c.args, key), c.input);
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const ProcessResult verified = verify(c.file, publicKey);
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        // Only the first line of verify is compared; what the signature names follows on later
        // lines.
        EXPECT_EQ(lines(verified.out).at(0),
                  c.file + ": signed by issuer key " + keyId(publicKey) + " and unchanged since");
        EXPECT_EQ(written.out.find(passphrase), std::string::npos);
        // Neither output stream of a successful signing run repeats the passphrase.
        EXPECT_EQ(written.err.find(passphrase), std::string::npos);
    }
    // The issue case checks issued2.lf, and this checks the row written before it.
    EXPECT_EQ(verify(path("out/issued1.lf"), publicKey).exitCode, 0);
}

TEST_F(ToolSigning, VerifyTellsEachOutcomeWithItsExitStatus)
{
    const std::string publicKey = makeKey("issuer.key");
    const std::string otherKey = makeKey("other.key", "another passphrase");
    // This local version always applies the same changes, and it takes the place of the fixture's
    // signedLicense inside this test.
    const auto signedLicense = [&](const std::string &name, const std::string &keyFile = "issuer.key",
                                   const char *secret = passphrase) {
        const std::string file = path(name);
        const ProcessResult made =
            run(signedWith({"apply", file, "--create", "--kdf", "min"}, path(keyFile)),
                std::string(password) + "\n" + secret + "\n{\"Company Name\": \"ACME\", \"ids\": [5]}");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return file;
    };
    const std::string good = signedLicense("good.lf");
    const std::string unsignedFile = create("unsigned.lf");
    const std::string byOther = signedLicense("other.lf", "other.key", "another passphrase");
    const std::string changedNumber = signedLicense("changed.lf");
    reseal(changedNumber, {"num", "3", "50"}); // "Number of Allowed Users"
    const std::string addedId = signedLicense("added.lf");
    reseal(addedId, {"id", "4242"});
    const std::string usageChanged = signedLicense("usage.lf");
    // num.4 is one of the default usage fields, so this change keeps the signature good, as the
    // "usage field changed" case checks.
    reseal(usageChanged, {"num", "4", "3"}); // "Number of Current Users", a usage field
    // A file holding the public key, passed to verify as "@" followed by its path.
    write("public.txt", publicKey + "\n");
    std::string mistyped = publicKey;
    // Changes the character at index 20 to 'B' if it was 'A', or else to 'A', so the text always
    // differs from the real key in one place.
    mistyped[20] = mistyped[20] == 'A' ? 'B' : 'A';

    // Only the first 40 characters of the key, so that reading the key from a file is checked
    // against a cut key.
    write("cut.txt", publicKey.substr(0, 40) + "\n");

    struct Case {
        std::string name;
        std::string file;
        std::string key;
        int exitCode;
        std::string out;
        std::string err;
    };
    const std::string id = keyId(publicKey);
    // Exit status 0 is a good signature, 1 is a signature that fails or is missing, and 2 is a key
    // or license that cannot be read; on 2 nothing is printed to out.
    const Case cases[] = {
        {"good", good, publicKey, 0, good + ": signed by issuer key " + id + " and unchanged since\n", ""},
        {"good, key from a file", good, "@" + path("public.txt"), 0,
         good + ": signed by issuer key " + id + " and unchanged since\n", ""},
        {"usage field changed", usageChanged, publicKey, 0,
         usageChanged + ": signed by issuer key " + id + " and unchanged since\n", ""},
        {"unsigned", unsignedFile, publicKey, 1, unsignedFile + ": not signed\n", ""},
        {"other key", byOther, publicKey, 1,
         byOther + ": signed by another issuer key, " + keyId(otherKey) + ", not by " + id + "\n", ""},
        {"issuer field changed", changedNumber, publicKey, 1,
         changedNumber + ": changed after signing: an issuer's field or computer ID is not what issuer key " + id +
             " signed; which one cannot be told from the file\n",
         ""},
        {"computer ID added", addedId, publicKey, 1,
         addedId + ": changed after signing: an issuer's field or computer ID is not what issuer key " + id +
             " signed; which one cannot be told from the file\n",
         ""},
        {"mistyped key", good, mistyped, 2, "",
         std::string("vestlock: --public-key: ") + vl_errstr(VL_ERR_MALFORMED_KEY) + "\n"},
        {"cut key", good, publicKey.substr(0, 40), 2, "",
         std::string("vestlock: --public-key: ") + vl_errstr(VL_ERR_MALFORMED_KEY) + "\n"},
        {"cut key in a file", good, "@" + path("cut.txt"), 2, "",
         "vestlock: " + path("cut.txt") + ": " + vl_errstr(VL_ERR_MALFORMED_KEY) + "\n"},
        {"no key file", good, "@" + path("absent"), 2, "",
         "vestlock: " + path("absent") + ": the file does not exist\n"},
        {"no license", path("absent.lf"), publicKey, 2, "",
         "vestlock: " + path("absent.lf") + ": the file does not exist\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result = verify(c.file, c.key);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // The outcome's line; what the signature names follows it (signed_products_test.cpp).
        EXPECT_EQ(result.out.substr(0, result.out.find('\n') + 1), c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // The line on standard input is taken as the license's password, as in the issue test below; a
    // wrong one gives exit status 2 for a file that is otherwise good.
    EXPECT_EQ(run({"verify", good, "--public-key", publicKey}, "wrong\n").exitCode, 2);

    const std::string json = verify(byOther, publicKey, {"--json"}).out;
    // The JSON prefix up to the signature's usage list, which holds the five default usage fields.
    const std::string members = "{\"file\": \"" + byOther + "\", \"result\": \"other key\", \"key\": \"" + id +
                                "\", \"reason\": \"signed by another issuer key, " + keyId(otherKey) + ", not by " +
                                id + "\", \"signature\": {\"signer\": \"" + keyId(otherKey) +
                                "\", \"usage\": [\"num.2\", \"num.4\", \"num.6\", \"date.3\", \"date.4\"]";
    EXPECT_EQ(json.substr(0, members.size()), members);
    // The output ends by closing the signature object and then the outer object, followed by a
    // newline.
    EXPECT_EQ(json.substr(json.size() - 3), "}}\n");
}

TEST_F(ToolSigning, IssueSignsEveryFileFromEveryJobOrMakesNone)
{
    const std::string publicKey = makeKey("issuer.key");
    std::filesystem::create_directory(folder / "out");
    // Rows that share passwords and rows that do not, made by two jobs at once.
    std::string table = "file,secret,Company Name\n";
    // 24 rows whose passwords are pw0, pw1 and pw2 by i % 3, so each password is shared by eight
    // rows.
    for (int i = 0; i < 24; ++i)
        table += "c" + std::to_string(i) + ",pw" + std::to_string(i % 3) + ",Customer " + std::to_string(i) + "\n";
    write("rows.csv", table);
    const Args issue{"issue", "--data", path("rows.csv"), "--out", path("out"), "--password-column", "secret",
                     "--kdf", "min",    "--jobs",         "2",     "-q"};

    // A dry run reads no passphrase, but finds a key file that the real run could not open.
    Args dryRun = issue;
    dryRun.push_back("--dry-run");
    // Empty standard input: the dry run asks for no passphrase, yet it reports the absent key file
    // with exit status 1.
    const ProcessResult noKey = runProcess(tool, signedWith(dryRun, path("no.key")), "");
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_EQ(noKey.err, "vestlock: " + path("no.key") + ": the file does not exist\n");
    EXPECT_EQ(runProcess(tool, signedWith(dryRun, path("issuer.key")), "").exitCode, 0);

    // With a password column the passphrase is the only line on standard input.
    const ProcessResult wrong = runProcess(tool, signedWith(issue, path("issuer.key")), "not the passphrase\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_NE(wrong.err.find(path("issuer.key")), std::string::npos) << wrong.err;
    // A wrong passphrase stops the run before any row's file is made.
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out")) << "nothing made without the key";

    const ProcessResult issued =
        runProcess(tool, signedWith(issue, path("issuer.key")), std::string(passphrase) + "\n");
    ASSERT_EQ(issued.exitCode, 0) << issued.err;
    for (int i = 0; i < 24; ++i) {
        const std::string file = path("out/c" + std::to_string(i) + ".lf");
        const ProcessResult verified =
            run({"verify", file, "--public-key", publicKey}, "pw" + std::to_string(i % 3) + "\n");
        EXPECT_EQ(verified.exitCode, 0) << file << ": " << verified.out << verified.err;
    }
}

TEST_F(ToolSigning, AKeySignsNoLicenseWhoseSignatureDoesNotHoldForIt)
{
    const std::string publicKey = makeKey("issuer.key");
    makeKey("other.key", "another passphrase");
    const auto signedLicense = [&](const std::string &name, const std::string &keyFile, const char *secret) {
        const std::string file = path(name);
        const ProcessResult made = run(signedWith({"apply", file, "--create", "--kdf", "min"}, path(keyFile)),
                                       std::string(password) + "\n" + secret + "\n{\"ids\": [5]}");
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return file;
    };
    const std::string changed = signedLicense("changed.lf", "issuer.key", passphrase);
    // reseal needs only the password and no key, and it breaks the signature.
    reseal(changed, {"num", "3", "50"}); // what a customer with the password alone can do
    const std::string byOther = signedLicense("other.lf", "other.key", "another passphrase");

    struct Case {
        std::string name;
        Args args; // FILE is appended after the command's name
        std::string input;
    };
    // Each command's args lack the file, which is inserted just after the command's name.
    const Case commands[] = {
        {"set", {"set", "Company Name", "ACME"}, both()},
        {"ids add", {"ids", "add", "42"}, both()},
        {"apply", {"apply"}, both("{\"num.1\": 7}")},
        {"passwd", {"passwd", "--kdf", "min"}, std::string(password) + "\n" + password + "\n" + passphrase + "\n"},
    };
    // Every command must refuse both files with the same reason, however it would sign.
    const struct {
        std::string file;
        std::string why;
    } licenses[] = {
        {changed, "the license was changed after it was signed"},
        {byOther, "the license is signed by another issuer key"},
    };
    for (const auto &license : licenses) {
        // The bytes before any command, to prove that a refused command leaves the file untouched.
        const std::string before = readBytes(license.file);
        for (const auto &c : commands) {
            SCOPED_TRACE(c.name + " on " + license.file);
            Args args = c.args;
            args.insert(args.begin() + 1, license.file);
            const ProcessResult refused = run(signedWith(args, path("issuer.key")), c.input);
            EXPECT_EQ(refused.exitCode, 1);
            EXPECT_NE(refused.err.find(license.file + ": " + license.why + "; nothing stored"), std::string::npos)
                << refused.err;
            EXPECT_EQ(readBytes(license.file), before);
        }
    }
    // After all the refusals the changed file still fails verification.
    EXPECT_EQ(verify(changed, publicKey).exitCode, 1);
}

TEST_F(ToolSigning, UsageFieldsStayChangeableAndTheRestNeedsTheKey)
{
    const std::string publicKey = makeKey("issuer.key");
    const std::string file = create("a.lf");
    // Usage fields can be given by id or by name, with a space after the comma; show then lists
    // them by id and name.
    ok(signedWith({"set", file, "Company Name", "ACME", "--usage-fields", "num.1, Last Used Date"}, path("issuer.key")),
       both());
    EXPECT_TRUE(hasLine(ok({"show", file}), "signed by issuer key " + keyId(publicKey) +
                                                ", not checked; usage fields (not signed): num.1 Product Serial "
                                                "Number, date.3 "
                                                "Last Used Date"));
    // Without the key: a usage field changes and the signature holds; an issuer field is refused.
    ok({"set", file, "num.1", "9"});
    ok({"set", file, "Last Used Date", "1/2/2030"});
    // Changing only usage fields without the key leaves the signature good.
    EXPECT_EQ(verify(file, publicKey).exitCode, 0);
    // num.4 is not among this file's usage fields, which --usage-fields replaced, so changing it
    // without the key is refused.
    const ProcessResult refused = run({"set", file, "num.4", "3"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "vestlock: " + file + ": " + vl_errstr(VL_ERR_ISSUER_FIELD) + "; sign the change with --sign KEYFILE\n");
    // Adding a computer ID without the key is refused.
    EXPECT_EQ(run({"ids", file, "add", "5"}).exitCode, 1);
    // Signing again keeps the file's own usage fields unless new ones are given.
    ok(signedWith({"ids", file, "add", "5"}, path("issuer.key")), both());
    // The re-signing without --usage-fields kept num.1 as a usage field.
    ok({"set", file, "num.1", "10"});
    EXPECT_EQ(verify(file, publicKey).exitCode, 0);
    // "none" leaves every field signed.
    ok(signedWith({"set", file, "num.2", "1", "--usage-fields", "none"}, path("issuer.key")), both());
    EXPECT_TRUE(hasLine(ok({"show", file}),
                        "signed by issuer key " + keyId(publicKey) + ", not checked; usage fields (not signed): none"));
}

TEST_F(ToolSigning, StandardInputGivesThePasswordThenThePassphraseThenTheChanges)
{
    makeKey("issuer.key");
    const std::string key = path("issuer.key");
    // The other order is a wrong password for the file and a wrong passphrase for the key.
    const ProcessResult swapped = run(signedWith({"create", path("a.lf"), "--kdf", "min"}, key),
                                      std::string(passphrase) + "\n" + password + "\n");
    // create takes the first line as the new file's password, so the swap only shows up as a wrong
    // passphrase for the key.
    EXPECT_EQ(swapped.exitCode, 1);
    EXPECT_EQ(swapped.err, "vestlock: " + key + ": " + vl_errstr(VL_ERR_KEY_PASSPHRASE) + "\n");
    // The failed signing leaves no license file.
    EXPECT_FALSE(std::filesystem::exists(path("a.lf")));
    const std::string file = create("b.lf");
    // The changes follow the two secret lines on standard input.
    const ProcessResult applied = run(signedWith({"apply", file, "--json"}, key), both("{\"Company Name\": \"ACME\"}"));
    EXPECT_EQ(applied.exitCode, 0) << applied.err;
    EXPECT_TRUE(hasLine(ok({"show", file}), "char.1 Company Name: ACME"));

    // From other sources each secret is the first line of its own.
    write("pp", std::string(passphrase) + "\n");
    // With --passphrase-file the passphrase is read from the file, and standard input holds only
    // the password.
    const ProcessResult fromFile =
        run({"set", file, "num.1", "3", "--sign", key, "--passphrase-file", path("pp")}, std::string(password) + "\n");
    EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
}

// Both secrets on standard input: the password's line is read, and the passphrase's after it, also
// when no row is left to make a file of.
TEST_F(ToolSigning, IssueReadsThePasswordFirstEvenWithNoRowToMake)
{
    makeKey("issuer.key");
    std::filesystem::create_directory(folder / "out");
    // An existing empty file under the name of the table's only row, which issue will not replace.
    write("out/taken.lf", "");
    write("taken.csv", "file\ntaken\n");
    write("invalid.csv", "file,num.1\nbad,seven\n");
    const struct {
        std::string table;
        std::string problem;
    } cases[] = {
        {"taken.csv", path("taken.csv") + ":2: " + path("out/taken.lf") + " exists already and is not replaced"},
        {"invalid.csv", path("invalid.csv") + ":2: column \"num.1\": \"seven\" is not a whole number from "
                                              "-2147483648 to 2147483647"},
    };
    // Each table has one row that fails, and each run reads both secrets first; a wrong order
    // would show as a passphrase error, not as the row's problem.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const ProcessResult issued = run(
            signedWith({"issue", "--data", path(c.table), "--out", path("out"), "--kdf", "min"}, path("issuer.key")),
            both());
        EXPECT_EQ(issued.exitCode, 1);
        EXPECT_EQ(issued.err, "vestlock: " + c.problem + "\n");
        // The summary on out counts the one failed row.
        EXPECT_EQ(issued.out.rfind("issued 0 of 1 licenses, 1 failed", 0), 0u) << issued.out;
    }
    // The order still matters: the passphrase first is a wrong passphrase.
    const ProcessResult swapped = run(
        signedWith({"issue", "--data", path("taken.csv"), "--out", path("out"), "--kdf", "min"}, path("issuer.key")),
        std::string(passphrase) + "\n" + password + "\n");
    // Checked as a substring because the error stream may also hold row messages.
    EXPECT_NE(swapped.err.find(path("issuer.key") + ": " + vl_errstr(VL_ERR_KEY_PASSPHRASE)), std::string::npos)
        << swapped.err;
}

TEST_F(ToolSigning, ThePassphraseNeverAppearsAndSigningOptionsNeedSign)
{
    makeKey("issuer.key");
    const std::string file = create("a.lf");
    // The input contains the passphrase inside a wrong line, and standard error must not repeat
    // it.
    const ProcessResult wrong = run(signedWith({"set", file, "num.1", "3"}, path("issuer.key")),
                                    std::string(password) + "\nnot " + passphrase + "\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err.find(passphrase), std::string::npos);
    const ProcessResult noKey = run(signedWith({"set", file, "num.1", "3"}, path("absent.key")), both());
    EXPECT_EQ(noKey.err, "vestlock: " + path("absent.key") + ": the file does not exist\n");

    // Each case is a misuse of the options, reported with exit status 2 before "f" or "k" is
    // opened, so neither has to exist.
    const std::vector<std::pair<Args, std::string>> cases = {
        {{"set", "f", "num.1", "3", "--usage-fields", "num.2"}, "--usage-fields is for signing with --sign"},
        {{"set", "f", "num.1", "3", "--passphrase-stdin"}, "--passphrase-stdin is for signing with --sign"},
        {{"ids", "f", "--sign", "k"}, "--sign is for add and remove"},
        {{"create", "f", "--sign", "k", "--usage-fields", "num.8"},
         "--usage-fields: num.8, the count of computer IDs, is always signed with the IDs"},
        {{"create", "f", "--sign", "k", "--passphrase-fd", passphrase},
         "--passphrase-fd takes a file descriptor number"},
        {{"verify", "f"}, "missing --public-key"},
        {{"set", "f", "num.1", "3", "--sign", "k", "--usage-fields", "num.2,,num.4"},
         "--usage-fields: an empty name in 'num.2,,num.4'"},
    };
    for (const auto &[args, message] : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ProcessResult result = runProcess(tool, args, "");
        EXPECT_EQ(result.exitCode, 2);
        // Only the first line of standard error is compared.
        EXPECT_EQ(lines(result.err).at(0), "vestlock: " + message);
        EXPECT_EQ(result.err.find(passphrase), std::string::npos);
    }
}

TEST_F(ToolSigning, ShowAndDiffTellTheSignature)
{
    const std::string publicKey = makeKey("issuer.key");
    const std::string otherKey = makeKey("other.key", "another passphrase");
    const std::string a = create("a.lf"), b = create("b.lf");
    // Two unsigned files: as before, no signature line.
    EXPECT_EQ(run({"diff", a, b}).exitCode, 0);
    EXPECT_EQ(ok({"show", a}).find("signed"), std::string::npos);

    // Setting num.1 to 0 leaves the fields equal to b's, so the diff below shows only the
    // signature.
    ok(signedWith({"set", a, "num.1", "0"}, path("issuer.key")), both());
    ProcessResult compared = run({"diff", a, b});
    EXPECT_EQ(compared.exitCode, 1);
    // "<" is the first file and ">" the second; the signed side lists the default usage fields by
    // id and name.
    EXPECT_EQ(compared.out,
              "< signed by issuer key " + keyId(publicKey) +
                  ", not checked; usage fields (not signed): num.2 Expiration Count, num.4 Number of Current Users, "
                  "num.6 Number of Used Installations, date.3 Last Used Date, date.4 Last Used Time\n"
                  "> not signed\n");
    // b is now signed by the other key, so both sides of the diff have a signer.
    ok({"set", b, "num.1", "0", "--sign", path("other.key"), "--passphrase-stdin"},
       std::string(password) + "\nanother passphrase\n");
    compared = run({"diff", a, b, "--json"});
    EXPECT_EQ(compared.exitCode, 1);
    EXPECT_NE(compared.out.find("\"signature\": {\"a\": {\"signer\": \"" + keyId(publicKey) + "\""), std::string::npos)
        << compared.out;
    EXPECT_NE(compared.out.find("\"b\": {\"signer\": \"" + keyId(otherKey) + "\""), std::string::npos);
    // The JSON output ends with a newline.
    EXPECT_EQ(compared.out.back(), '\n');
    // -q keeps the exit status of 1 for files that differ.
    EXPECT_EQ(run({"diff", a, b, "-q"}).exitCode, 1);
}

} // namespace
