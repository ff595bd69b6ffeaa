// The issuer key commands: what key create refuses and why, in words about the key file, and key
// public and id, which read a key file of this version without its passphrase.
#include "../license_model/earlier_version_files.h"
#include "signing_fixture.h"

#include <vestlock.h>

#include <unistd.h>

namespace {

// Fixture for the issuer key commands, adding to ToolSigning only a way to run the tool with no
// controlling terminal.
class IssuerKeyCommands : public ToolSigning {
protected:
    // Runs the tool in a session of its own, with nothing on standard input: there is no terminal
    // to ask on, so a command that asked would fail at once rather than wait.
    static ProcessResult runWithoutTerminal(const Args &args)
    {
        // setsid -w starts the tool in a new session and waits for it, so the exit code seen is
        // the tool's own and not setsid's.
        Args all{"-w", tool};
        all.insert(all.end(), args.begin(), args.end());
        // Standard input is empty, so a passphrase read from it gets nothing.
        return runProcess("/usr/bin/setsid", all, "");
    }
};

// Each case names the exact reason key create must give. After the loop, nothing may have been
// written to any target.
TEST_F(IssuerKeyCommands, CreateSaysWhyTheKeyFileCouldNotBeMade)
{
    write("plain", "");
    std::filesystem::create_directory(folder / "locked");
    // Owner read and execute without write: entering the folder works, but making an entry in it
    // fails with permission denied for any user except root.
    std::filesystem::permissions(folder / "locked",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case {
        std::string name;
        std::string file;
        std::string why;
        // False where the case depends on permission bits, which root bypasses.
        bool asRootToo = true; // root may write where the permissions say no
    };
    const Case cases[] = {
        {"missing folder", path("absent/issuer.key"),
         "the issuer key file could not be created: the folder " + path("absent") +
             " does not exist; no file was made"},
        {"a file for a folder", path("plain/issuer.key"),
         "the issuer key file could not be created: " + path("plain") + " is not a folder; no file was made"},
        {"name taken", path("plain"), vl_errstr(VL_ERR_EXISTS)},
        {"name taken by a folder", path("locked"), vl_errstr(VL_ERR_EXISTS)},
        {"permission denied", path("locked/issuer.key"),
         "the issuer key file could not be created: permission denied in its folder; no file was made", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Skipped as root, where the locked folder would accept the file and the case would not
        // fail.
        if (!c.asRootToo && geteuid() == 0)
            continue;
        const ProcessResult made = runProcess(tool, {"key", "create", c.file, "--kdf", "min", "--passphrase-stdin"},
                                              std::string(passphrase) + "\n");
        EXPECT_EQ(made.exitCode, 1);
        EXPECT_EQ(made.err, "vestlock: " + c.file + ": " + c.why + "\n");
        EXPECT_EQ(made.out, "");
        // The message is about the issuer key file only; wording about licenses or keeping an old
        // version would point the user at the wrong thing.
        EXPECT_EQ(made.err.find("license"), std::string::npos);
        EXPECT_EQ(made.err.find("old version"), std::string::npos);
    }
    // Both targets that already existed are unchanged: the empty file is still empty and the
    // locked folder has no entry.
    EXPECT_EQ(readBytes(path("plain")), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

// A key file of this version gives its public key and id with no passphrase. The earlier format
// asks for one, from standard input or a terminal.
TEST_F(IssuerKeyCommands, PublicAndIdAskNothingOfAKeyFileOfThisVersion)
{
    // The text returned here is what key public must print, and keyId of it is what key id must
    // print.
    const std::string publicKey = makeKey("issuer.key");
    const std::string key = path("issuer.key");
    const std::string earlier = earlier_version::writeFile(path("earlier.key"), earlier_version::kKeyFile);
    const std::string earlierLine = std::string(earlier_version::kKeyPassphrase) + "\n";
    struct Case {
        std::string name;
        Args args;
        // True runs through setsid with empty input, so a prompt fails at once instead of hanging.
        // False feeds the earlier file's passphrase on standard input.
        bool withoutTerminal; // otherwise the passphrase is on standard input
        int exitCode;
        std::string out;
        std::string err;
    };
    // The case with --passphrase-stdin and empty input shows that naming a passphrase source is
    // accepted even though this version never reads it.
    const Case cases[] = {
        {"public", {"key", "public", key}, true, 0, publicKey + "\n", ""},
        {"public --c", {"key", "public", key, "--c"}, true, 0, "\"" + publicKey + "\"\n", ""},
        {"id", {"key", "id", key}, true, 0, keyId(publicKey) + "\n", ""},
        {"public, a passphrase source given",
         {"key", "public", key, "--passphrase-stdin"},
         true,
         0,
         publicKey + "\n",
         ""},
        {"1.2 public",
         {"key", "public", earlier, "--passphrase-stdin"},
         false,
         0,
         std::string(earlier_version::kPublicKey) + "\n",
         ""},
        {"1.2 id",
         {"key", "id", earlier, "--passphrase-stdin"},
         false,
         0,
         std::string(earlier_version::kKeyId) + "\n",
         ""},
        {"1.2 without a passphrase",
         {"key", "id", earlier},
         true,
         1,
         "",
         "vestlock: no terminal to ask for the passphrase; use --passphrase-stdin\n"},
        {"not a key file",
         {"key", "id", path("notes.txt")},
         true,
         1,
         "",
         "vestlock: " + path("notes.txt") + ": " + vl_errstr(VL_ERR_NOT_KEY_FILE) + "\n"},
        {"no key file",
         {"key", "public", path("absent.key")},
         true,
         1,
         "",
         "vestlock: " + path("absent.key") + ": the file does not exist\n"},
    };
    write("notes.txt", "plainly not a key file\n");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult result =
            c.withoutTerminal ? runWithoutTerminal(c.args) : runProcess(tool, c.args, earlierLine);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
    // For the earlier format a wrong passphrase is reported as a passphrase error, not as a bad
    // file.
    const ProcessResult wrong = runProcess(tool, {"key", "public", earlier, "--passphrase-stdin"}, "not it at all\n");
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_EQ(wrong.err, "vestlock: " + earlier + ": " + vl_errstr(VL_ERR_KEY_PASSPHRASE) + "\n");
}

// Refusals must come before any file exists, whether the passphrase came from standard input or a
// terminal.
TEST_F(IssuerKeyCommands, CreateRefusesAWeakPassphraseOrStrengthBeforeMakingAnything)
{
    const std::string tooShort = std::string("vestlock: ") + vl_errstr(VL_ERR_WEAK_PASSPHRASE) + "\n";
    struct Case {
        std::string name;
        std::string passphrase;
        Args extra;
        // Set to 1 when the environment marks a test suite, which is the only place --kdf min is
        // allowed.
        bool testStrength; // VESTLOCK_TEST_STRENGTH=1, as test suites set it
        int exitCode;
        std::string err;
    };
    const std::string key = path("new.key");
    // Length counts characters, not bytes. Nine "é" are 18 bytes but still too short, while ten
    // pass, so the bound lies between nine and ten characters.
    const Case cases[] = {
        {"nine characters", "123456789", {"--kdf", "min"}, true, 1, tooShort},
        {"nine characters, two bytes each",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         {"--kdf", "min"},
         true,
         1,
         tooShort},
        {"ten characters",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         {"--kdf", "min"},
         true,
         0,
         ""},
        {"the weakest strength outside a test suite",
         passphrase,
         {"--kdf", "min"},
         false,
         1,
         "vestlock: " + key + ": the issuer key file could not be created: " + vl_errstr(VL_ERR_KDF_PARAMS) +
             " (--kdf min is for test suites only: a key that weak falls to a guess in seconds); no file was made\n"},
        {"the weakest strength in a test suite", passphrase, {"--kdf", "min"}, true, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first so that a key made by an earlier passing case does not turn the next case
        // into a name-taken failure.
        std::filesystem::remove(key);
        // env NAME=1 sets the variable. env -u removes it, so an inherited value from the test
        // runner cannot let --kdf min through.
        Args args =
            c.testStrength ? Args{"VESTLOCK_TEST_STRENGTH=1", tool} : Args{"-u", "VESTLOCK_TEST_STRENGTH", tool};
        args.insert(args.end(), {"key", "create", key, "--passphrase-stdin"});
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const ProcessResult made = runProcess("/usr/bin/env", args, c.passphrase + "\n");
        EXPECT_EQ(made.exitCode, c.exitCode);
        EXPECT_EQ(made.err, c.err);
        // The key file exists exactly when the command succeeded, so a refusal leaves no partial
        // file.
        EXPECT_EQ(std::filesystem::exists(key), c.exitCode == 0);
    }

    // On the terminal a short passphrase is refused before it is asked again.
    std::filesystem::remove(key);
    // Only the first prompt is answered. If the tool asked again, the dialogue would not match and
    // the test would show it.
    const ProcessResult typed =
        runOnTerminal(tool, {"key", "create", key, "--kdf", "min"}, {{"New issuer key passphrase: ", "short\n"}});
    EXPECT_EQ(typed.exitCode, 1);
    // Matched without its final newline, since only the message text is looked for within
    // everything the terminal showed.
    EXPECT_NE(typed.out.find(tooShort.substr(0, tooShort.size() - 1)), std::string::npos) << typed.out;
    // No "Repeat" prompt may appear, because the short passphrase is rejected at the first prompt.
    EXPECT_EQ(typed.out.find("Repeat"), std::string::npos) << typed.out;
    EXPECT_FALSE(std::filesystem::exists(key));
}

} // namespace
