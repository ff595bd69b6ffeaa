// What a signature names besides its signer: the product (--product on every signing command,
// verify --product), the serial and the signing time that show and verify print. Each case runs
// the built tool.
#include "../license_model/earlier_version_files.h"
#include "signing_fixture.h"

#include <vestlock.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>
#include <thread>

namespace {

// The product that every signing and verifying step in these tests names, unless a case gives
// another product or none.
constexpr const char *product = "Quill Writer";

// Each test has its own folder with an issuer key made in SetUp, so the fixture's signedLicense
// default of "issuer.key" always finds a key.
class SignedProducts : public ToolSigning {
protected:
    // Runs before each test: makes issuer.key with the fixture's default passphrase and keeps its
    // public key text for verify.
    void SetUp() override { publicKey = makeKey("issuer.key"); }

    // Appends "--product NAME" after everything else, including the --sign and --passphrase-stdin
    // that signedWith adds, so the option's position does not matter to the tool.
    static Args forProduct(Args args, const std::string &name = product)
    {
        args.insert(args.end(), {"--product", name});
        return args;
    }

    // The license the 1.2 library signed, written into the folder.
    std::string earlierLicense() const
    {
        // Writes the signed license bytes from the 1.2 library into earlier.lf in the test folder
        // and returns that path, for the cases that expect a signature naming no product.
        return earlier_version::writeFile(path("earlier.lf"), earlier_version::kSignedLicense);
    }

    // Public key text of issuer.key; keyId takes the key id shown in verify's lines from it.
    std::string publicKey;
};

// Seconds since 1970 of "2026-03-01T10:00:00Z", or -1 for another text.
int64_t utcSeconds(const std::string &text)
{
    // Zeroing the struct leaves fields that sscanf does not fill, such as tm_isdst, at 0 before
    // timegm reads them.
    std::tm parts{};
    char zone = 0;
    // All seven conversions must succeed, the last character must be 'Z', and the whole text must
    // be exactly 20 characters, as in YYYY-MM-DDTHH:MM:SSZ; a "+01:00" offset makes %c read '+'
    // and fails, and trailing text fails the length check.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &zone) != 7 ||
        zone != 'Z' || text.size() != 20)
        return -1;
    // struct tm counts years from 1900 and months from 0, so a parsed year of 2030 becomes 130 and
    // month 3 becomes 2.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // timegm reads the fields as UTC, so the local time zone of the test machine does not shift
    // the result.
    return static_cast<int64_t>(timegm(&parts));
}

// Wall-clock seconds since 1970, on the same scale as utcSeconds, for bounding the printed signing
// time.
int64_t now()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The value after "NAME: " on the line that starts so, or empty.
std::string lineValue(const std::string &text, const std::string &name)
{
    // rfind with position 0 only matches at the start of a line, so "serial: " never matches
    // inside another line, and the first matching line wins.
    for (const std::string &line : lines(text))
        if (line.rfind(name + ": ", 0) == 0)
            return line.substr(name.size() + 2);
    // An empty result is what the tests compare against when a line such as "serial" is expected
    // to be missing.
    return {};
}

TEST_F(SignedProducts, EveryCommandThatSignsNamesTheProductGiven)
{
    const std::string key = path("issuer.key");
    const std::string plain = create("plain.lf");
    write("rows.csv", "file,User Name\nissued,Ann\n");
    std::filesystem::create_directory(folder / "out");
    struct Case {
        std::string name;
        std::string file; // what it writes
        Args args;
        std::string input;
    };
    const Case cases[] = {
        {"create", path("created.lf"), {"create", path("created.lf"), "--kdf", "min"}, both()},
        {"set", plain, {"set", plain, "Company Name", "ACME"}, both()},
        {"ids add", plain, {"ids", plain, "add", "42"}, both()},
        {"apply", plain, {"apply", plain}, both("{\"num.1\": 7}")},
        {"passwd",
         plain,
         {"passwd", plain, "--kdf", "min"},
         std::string(password) + "\n" + password + "\n" + passphrase + "\n"},
        {"issue",
         path("out/issued.lf"),
         {"issue", "--data", path("rows.csv"), "--out", path("out"), "--kdf", "min", "-q"},
         both()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases share plain.lf, so it is made again unsigned each time; the product
        // verified is then the one written by this case's command.
        if (c.file == plain) {
            std::filesystem::remove(plain);
            create("plain.lf");
        }
        // Standard input from both() carries the password line and then the passphrase line;
        // passwd's case adds a second password line for the new password.
        const ProcessResult written = run(forProduct(signedWith(c.args, key)), c.input);
        ASSERT_EQ(written.exitCode, 0) << written.err;
        const ProcessResult verified = verify(c.file, publicKey, {"--product", product});
        EXPECT_EQ(verified.exitCode, 0) << verified.out << verified.err;
        // With --product the first line of verify adds the quoted product between the key id and
        // "and unchanged since".
        EXPECT_EQ(lines(verified.out).at(0), c.file + ": signed by issuer key " + keyId(publicKey) + " for \"" +
                                                 product + "\" and unchanged since");
        // The same file and key with another product name gives exit status 1, so the product is
        // part of what is checked.
        EXPECT_EQ(verify(c.file, publicKey, {"--product", "Quill Pad"}).exitCode, 1);
    }
}

TEST_F(SignedProducts, VerifyForAProductRefusesEveryOtherWithItsOwnWords)
{
    const std::string id = keyId(publicKey);
    // A second key with its own passphrase, used for the case where a license is signed by the
    // wrong key.
    const std::string otherKey = makeKey("other.key", "another passphrase");
    ASSERT_EQ(
        runProcess(tool,
                   {"key", "create", path("quill.key"), "--kdf", "min", "--product", product, "--passphrase-stdin"},
                   std::string(passphrase) + "\n")
            .exitCode,
        0);
    // key public runs with empty input and no --passphrase-stdin and must still print the public
    // key; .at(0) throws if nothing was printed.
    const std::string quillKey = lines(runProcess(tool, {"key", "public", path("quill.key")}, "").out).at(0);

    const std::string good =
        signedLicense("good.lf", "issuer.key", passphrase, "{\"Company Name\": \"ACME\"}", {"--product", product});
    // Signed with quill.key and no --product, so the file carries the product that the key was
    // created with.
    const std::string byDefault = signedLicense("default.lf", "quill.key");
    const std::string forOther = signedLicense("pad.lf", "issuer.key", passphrase, "{}", {"--product", "Quill Pad"});
    // Default key and changes, and no --product, so this signature names no product.
    const std::string forNone = signedLicense("none.lf");
    const std::string byOther =
        signedLicense("other.lf", "other.key", "another passphrase", "{}", {"--product", product});
    const std::string changed = signedLicense("changed.lf", "issuer.key", passphrase, "{}", {"--product", product});
    // Changes num.3 to 50 with the password alone, so the signed issuer fields no longer match the
    // signature.
    reseal(changed, {"num", "3", "50"});
    const std::string unsignedFile = create("unsigned.lf");
    const std::string earlier = earlierLicense();

    struct Case {
        std::string name;
        std::string file;
        std::string key;
        int exitCode;
        std::string result; // verify --json's
        std::string reason;
    };
    // The outcome lines give the product in double quotes.
    const std::string quoted = std::string("\"") + product + "\"";
    const Case cases[] = {
        {"for the product", good, publicKey, 0, "good",
         "signed by issuer key " + id + " for " + quoted + " and unchanged since"},
        {"for the key's default product", byDefault, quillKey, 0, "good",
         "signed by issuer key " + keyId(quillKey) + " for " + quoted + " and unchanged since"},
        {"for another product", forOther, publicKey, 1, "other product",
         "signed for another product: issuer key " + id + " signed it for \"Quill Pad\", not for " + quoted},
        {"for no product", forNone, publicKey, 1, "other product",
         "signed for another product: issuer key " + id + " signed it for no product, not for " + quoted},
        {"by vestlock 1.2", earlier, earlier_version::kPublicKey, 1, "earlier version",
         std::string("signed by issuer key ") + earlier_version::kKeyId +
             " and unchanged since, but by vestlock 1.2, whose signatures name no product: it is not known to be "
             "for " +
             quoted},
        {"by another key", byOther, publicKey, 1, "other key",
         "signed by another issuer key, " + keyId(otherKey) + ", not by " + id},
        {"changed after signing", changed, publicKey, 1, "changed after signing",
         "changed after signing: an issuer's field or computer ID is not what issuer key " + id +
             " signed; which one cannot be told from the file"},
        {"not signed", unsignedFile, publicKey, 1, "not signed", "not signed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ProcessResult checked = verify(c.file, c.key, {"--product", product});
        EXPECT_EQ(checked.exitCode, c.exitCode) << checked.err;
        // lines(...)[0] on an empty vector is undefined behaviour, so an empty output stops the
        // case here.
        ASSERT_FALSE(lines(checked.out).empty()) << checked.err;
        EXPECT_EQ(lines(checked.out)[0], c.file + ": " + c.reason);
        const ProcessResult json = verify(c.file, c.key, {"--product", product, "--json"});
        EXPECT_EQ(json.exitCode, c.exitCode);
        // Only the "result" member of the JSON is checked, as a substring, so the other members
        // and their order do not matter here.
        EXPECT_NE(json.out.find("\"result\": \"" + c.result + "\""), std::string::npos) << json.out;
    }
    // Without --product any product, or none, is good; a 1.2 signature too.
    for (const std::string &file : {forOther, forNone})
        EXPECT_EQ(verify(file, publicKey).exitCode, 0) << file;
    // A 1.2 signature is good when no product is asked for, though with --product it is exit
    // status 1.
    EXPECT_EQ(verify(earlier, earlier_version::kPublicKey).exitCode, 0);
    // A public key cut to 30 characters is a usage error, exit status 2, not a failed
    // verification.
    EXPECT_EQ(verify(good, publicKey.substr(0, 30), {"--product", product}).exitCode, 2);
}

TEST_F(SignedProducts, ShowAndVerifyPrintTheProductSerialAndSigningTime)
{
    // Taken before signing; signed at has whole seconds, so the bounds below allow one second of
    // slack on each side.
    const int64_t before = now();
    const std::string file =
        signedLicense("a.lf", "issuer.key", passphrase, "{\"Company Name\": \"ACME\"}", {"--product", product});
    const std::string shown = ok({"show", file});
    const std::string verified = verify(file, publicKey).out;
    for (const std::string &text : {shown, verified}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(lineValue(text, "product"), product);
        // Four groups of four uppercase hex digits joined by hyphens, such as 1A2B-3C4D-5E6F-7081.
        EXPECT_TRUE(std::regex_match(lineValue(text, "serial"), std::regex("[0-9A-F]{4}(-[0-9A-F]{4}){3}")));
        const int64_t signedAt = utcSeconds(lineValue(text, "signed at"));
        EXPECT_GE(signedAt, before - 1);
        EXPECT_LE(signedAt, now() + 1);
    }
    EXPECT_EQ(lineValue(verified, "serial"), lineValue(shown, "serial"));
    // The outcome line followed by exactly the product, serial and signed at lines.
    EXPECT_EQ(lines(verified).size(), 4u) << verified;
    const ProcessResult json = verify(file, publicKey, {"--json"});
    // In the JSON, product, serial and signed_at come in that order and close an object, and their
    // values match the ones show printed.
    EXPECT_NE(json.out.find("\"product\": \"" + std::string(product) + "\", \"serial\": \"" +
                            lineValue(shown, "serial") + "\", \"signed_at\": \"" + lineValue(shown, "signed at") +
                            "\"}"),
              std::string::npos)
        << json.out;

    // A signature that names no product says so; one of vestlock 1.2 names nothing of it.
    const std::string none = signedLicense("none.lf");
    // show prints "none" for a signature that names no product, while the JSON gives null.
    EXPECT_EQ(lineValue(ok({"show", none}), "product"), "none");
    EXPECT_NE(verify(none, publicKey, {"--json"}).out.find("\"product\": null, \"serial\": \""), std::string::npos);
    const std::string earlier = earlierLicense();
    const std::string earlierShown = ok({"show", earlier});
    // show's last line for the 1.2 file is the library's message for VL_ERR_EARLIER_VERSION, and
    // no serial line is printed.
    EXPECT_EQ(lines(earlierShown).back(), vl_errstr(VL_ERR_EARLIER_VERSION));
    EXPECT_EQ(lineValue(earlierShown, "serial"), "");
    EXPECT_NE(verify(earlier, earlier_version::kPublicKey, {"--json"})
                  .out.find("\"product\": null, \"serial\": null, \"signed_at\": null}"),
              std::string::npos);
    // An unsigned file shows none of it.
    EXPECT_EQ(lineValue(ok({"show", create("plain.lf")}), "serial"), "");
}

TEST_F(SignedProducts, IssueGivesEveryRowItsOwnSerialForTheSameProduct)
{
    write("rows.csv", "file,User Name\nann,Ann\nbob,Bob\n");
    std::filesystem::create_directory(folder / "out");
    // Two jobs sign the two rows at once with the same key and product.
    ok(forProduct(
           signedWith({"issue", "--data", path("rows.csv"), "--out", path("out"), "--kdf", "min", "--jobs", "2", "-q"},
                      path("issuer.key"))),
       both());
    const std::string ann = verify(path("out/ann.lf"), publicKey, {"--product", product}).out;
    const std::string bob = verify(path("out/bob.lf"), publicKey, {"--product", product}).out;
    EXPECT_EQ(lineValue(ann, "product"), product);
    EXPECT_EQ(lineValue(bob, "product"), product);
    // Checked as non-empty first, so the inequality below cannot pass with two missing serials.
    EXPECT_NE(lineValue(ann, "serial"), "");
    EXPECT_NE(lineValue(ann, "serial"), lineValue(bob, "serial"));
}

// A renewal by the same key keeps the serial and takes a later signing time; diff does not count
// either as a difference in signing.
TEST_F(SignedProducts, ARenewalKeepsItsSerialAndDiffComparesTheProduct)
{
    const std::string file = signedLicense("a.lf", "issuer.key", passphrase, "{}", {"--product", product});
    // A copy of the first signing, to diff against after the renewal.
    std::filesystem::copy_file(file, path("old.lf"));
    const std::string before = ok({"show", file});
    // Just over a second, so the renewal's signing time, which counts whole seconds, is later than
    // the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Re-signed with the same key and no --product, and the product is still kept, as checked
    // below.
    ok(signedWith({"set", file, "Hard Expiration Date", "12/31/2031"}, path("issuer.key")), both());
    const std::string after = ok({"show", file});
    EXPECT_EQ(lineValue(after, "serial"), lineValue(before, "serial"));
    EXPECT_EQ(lineValue(after, "product"), product);
    EXPECT_GT(utcSeconds(lineValue(after, "signed at")), utcSeconds(lineValue(before, "signed at")));
    const ProcessResult renewed = run({"diff", path("old.lf"), file});
    // Only the changed field is printed: the kept serial and the later signing time are not a
    // difference.
    EXPECT_EQ(lines(renewed.out), (std::vector<std::string>{"< date.2 Hard Expiration Date: 0/0/0",
                                                            "> date.2 Hard Expiration Date: 12/31/2031"}));

    const std::string pad = signedLicense("pad.lf", "issuer.key", passphrase, "{}", {"--product", "Quill Pad"});
    const ProcessResult products = run({"diff", path("old.lf"), pad});
    // A different product is a difference, exit status 1, and it is the only difference printed.
    EXPECT_EQ(products.exitCode, 1);
    EXPECT_EQ(lines(products.out), (std::vector<std::string>{"< product: Quill Writer", "> product: Quill Pad"}));
}

} // namespace
