// What show, diff and verify say of a license's signature: who it claims to be signed by, and
// what a check against an issuer's public key finds. Each case runs the built tool.
#include "signing_fixture.h"

#include <vestlock.h>

namespace {

class SignatureReading : public ToolSigning {
protected:
    void SetUp() override
    {
        publicKey = makeKey("issuer.key");
        otherKey = makeKey("other.key", "another passphrase");
        good = signedLicense("good.lf");
        byOther = signedLicense("other.lf", "other.key", "another passphrase");
        changed = signedLicense("changed.lf");
        reseal(changed, {"num", "3", "50"}); // "Number of Allowed Users", an issuer's field
        unsignedFile = create("unsigned.lf");
        write("public.txt", publicKey + "\n");
    }

    // The line show ends with for a signed file, after its first part.
    static std::string withUsage(const std::string &first)
    {
        return first + "; usage fields (not signed): num.2 Expiration Count, num.4 Number of Current Users, num.6 "
                       "Number of Used Installations, date.3 Last Used Date, date.4 Last Used Time";
    }

    // The line of show's output that tells the signature (or, for a file without one, the last):
    // the one before what the signature names.
    static std::string signatureLine(const std::string &shown)
    {
        std::vector<std::string> all = lines(shown);
        while (!all.empty() && (all.back().starts_with("product: ") || all.back().starts_with("serial: ") ||
                                all.back().starts_with("signed at: ")))
            all.pop_back();
        return all.empty() ? std::string() : all.back();
    }

    std::string publicKey, otherKey, good, byOther, changed, unsignedFile;
};

TEST_F(SignatureReading, ShowTellsTheClaimUnlessAPublicKeyIsGivenThenWhatTheCheckFound)
{
    const std::string id = keyId(publicKey);
    const std::string changedWords = "changed after signing: an issuer's field or computer ID is not what issuer key " +
                                     id + " signed; which one cannot be told from the file";
    struct Case {
        std::string name;
        std::string file;
        std::string key;  // empty: no --public-key
        std::string last; // the last line show prints
    };
    const Case cases[] = {
        {"good, unchecked", good, "", withUsage("signed by issuer key " + id + ", not checked")},
        {"other key, unchecked", byOther, "", withUsage("signed by issuer key " + keyId(otherKey) + ", not checked")},
        {"changed, unchecked", changed, "", withUsage("signed by issuer key " + id + ", not checked")},
        {"unsigned, unchecked", unsignedFile, "", "id 1: 5"},
        {"good", good, publicKey, withUsage("signed by issuer key " + id + " and unchanged since")},
        {"good, key from a file", good, "@" + path("public.txt"),
         withUsage("signed by issuer key " + id + " and unchanged since")},
        {"other key", byOther, publicKey,
         withUsage("signed by another issuer key, " + keyId(otherKey) + ", not by " + id)},
        {"changed", changed, publicKey, withUsage(changedWords)},
        {"unsigned", unsignedFile, publicKey, "not signed"},
    };
    ok({"ids", unsignedFile, "add", "5"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Args args{"show", c.file};
        if (!c.key.empty())
            args.insert(args.end(), {"--public-key", c.key});
        const ProcessResult shown = run(args);
        EXPECT_EQ(shown.exitCode, 0) << shown.err;
        EXPECT_EQ(signatureLine(shown.out), c.last);
        EXPECT_TRUE(hasLine(shown.out, "char.1 Company Name: ACME") || c.file == unsignedFile);
    }
    // The JSON form is the values alone, as apply takes them back, checked or not.
    EXPECT_EQ(ok({"show", good, "--json", "--public-key", publicKey}), ok({"show", good, "--json"}));

    std::string mistyped = publicKey;
    mistyped[20] = mistyped[20] == 'A' ? 'B' : 'A';
    const ProcessResult refused = run({"show", good, "--public-key", mistyped});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, std::string("vestlock: --public-key: ") + vl_errstr(VL_ERR_MALFORMED_KEY) + "\n");
    EXPECT_EQ(refused.out, "");
    const ProcessResult noKeyFile = run({"show", good, "--public-key", "@" + path("absent")});
    EXPECT_EQ(noKeyFile.exitCode, 1);
    EXPECT_EQ(noKeyFile.err, "vestlock: " + path("absent") + ": the file does not exist\n");
}

// Two files signed alike compare the same until a check tells one was changed after signing.
TEST_F(SignatureReading, DiffWithAPublicKeyTellsWhatTheCheckFoundOfEach)
{
    const std::string id = keyId(publicKey);
    const std::string copy = signedLicense("copy.lf");
    ok({"set", copy, "num.3", "50", "--sign", path("issuer.key"), "--passphrase-stdin"}, both());
    // copy now holds what changed holds, but signed.
    EXPECT_EQ(run({"diff", copy, changed}).exitCode, 0);
    const ProcessResult checked = run({"diff", copy, changed, "--public-key", publicKey});
    EXPECT_EQ(checked.exitCode, 1);
    EXPECT_EQ(lines(checked.out),
              (std::vector<std::string>{
                  "< " + withUsage("signed by issuer key " + id + " and unchanged since"),
                  "> " + withUsage("changed after signing: an issuer's field or computer ID is not what issuer key " +
                                   id + " signed; which one cannot be told from the file")}));

    const ProcessResult json = run({"diff", good, byOther, "--json", "--public-key", "@" + path("public.txt")});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_NE(json.out.find("\"a\": {\"signer\": \"" + id + "\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"check\": \"good\"}"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"check\": \"other key\"}"), std::string::npos) << json.out;
    const ProcessResult unchecked = run({"diff", good, unsignedFile, "--json"});
    EXPECT_NE(unchecked.out.find("\"check\": \"not checked\"}, \"b\": null}"), std::string::npos) << unchecked.out;

    const ProcessResult cut = run({"diff", good, copy, "--public-key", publicKey.substr(0, 40)});
    EXPECT_EQ(cut.exitCode, 2);
    EXPECT_EQ(cut.err, std::string("vestlock: --public-key: ") + vl_errstr(VL_ERR_MALFORMED_KEY) + "\n");
}

} // namespace
