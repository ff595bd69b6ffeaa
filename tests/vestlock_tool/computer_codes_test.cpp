// Computers given by their codes: ids add takes a code as well as an ID, and ids lists the codes
// beside the IDs. Each case runs the built tool.
#include "signing_fixture.h"

#include <vestlock.h>

#include <cctype>

namespace {

// Fixture that reads this machine's computer code and computer ID under two different application
// keys; the tests rely on the two keys giving different IDs and codes, since the expected lists
// show them as separate entries.
class ComputerCodes : public ToolSigning {
protected:
    void SetUp() override
    {
        char text[VL_COMPUTER_CODE_SIZE] = "";
        for (const char *appKey : {"quillmark tool test product one", "quillmark tool test product two"}) {
            int32_t id = 0;
            // If either call fails for either key, the test is skipped rather than failed, because
            // every case needs a real machine identity; the text buffer is reused for both keys
            // and copied into a string each pass.
            if (vl_machinecode(appKey, text) != VL_OK || vl_machineid(appKey, &id) != VL_OK)
                GTEST_SKIP() << "this computer has no machine identity";
            codes.emplace_back(text);
            ids.push_back(std::to_string(id));
        }
    }

    std::vector<std::string> codes, ids;
};

TEST_F(ComputerCodes, AddTakesACodeAndTheListShowsItBesideItsId)
{
    const std::string file = create("a.lf");
    ok({"ids", file, "add", "4242"});
    // Added by code, not by ID: the list afterwards shows the ID this code stands for, ids[0],
    // with the code beside it.
    ok({"ids", file, "add", codes[0]});
    // The same code as typed by hand: in small letters, without the dashes, changes nothing.
    std::string typed;
    // Drops every dash and lowers every letter, so the code differs from codes[0] in spelling
    // only; adding it must leave the list exactly as before.
    for (const char c : codes[0])
        if (c != '-')
            typed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ok({"ids", file, "add", typed});
    ok({"ids", file, "add", ids[1]});
    ok({"ids", file, "add", codes[1]}); // its ID is listed already: the code goes beside it
    // IDs keep the order they were added in; 4242 was given as a bare ID, so it has no code after
    // it.
    EXPECT_EQ(ok({"ids", file}), "4242\n" + ids[0] + " " + codes[0] + "\n" + ids[1] + " " + codes[1] + "\n");
    // In JSON the codes form their own array, holding only the codes that were given, in the order
    // of their IDs.
    EXPECT_EQ(ok({"ids", file, "--json"}), "{\"ids\": [4242, " + ids[0] + ", " + ids[1] + "], \"codes\": [\"" +
                                               codes[0] + "\", \"" + codes[1] + "\"]}\n");

    // remove takes IDs; the code leaves with its ID.
    ok({"ids", file, "remove", ids[0]});
    EXPECT_EQ(ok({"ids", file}), "4242\n" + ids[1] + " " + codes[1] + "\n");
    const ProcessResult byCode = run({"ids", file, "remove", codes[1]});
    EXPECT_EQ(byCode.exitCode, 2);
    // remove parses only IDs, so a code is refused as a usage error with exit status 2, naming the
    // code as an invalid computer ID.
    EXPECT_EQ(lines(byCode.err).at(0), "vestlock: invalid computer ID '" + codes[1] + "'");
}

TEST_F(ComputerCodes, AMistypedOrCutCodeIsRefusedWithWhatIsWrong)
{
    const std::string file = create("a.lf");
    const std::string before = readBytes(file);
    std::string mistyped = codes[0];
    // Swapping one character between '7' and '8' always changes it, whatever codes[0] holds there,
    // so only the checksum can catch it.
    mistyped[12] = mistyped[12] == '7' ? '8' : '7';
    // 30 characters are "VLC1-" and 25 more; the expected message counts 21 of the 40, so the
    // dashes among those 25 are not counted.
    const std::string cut = codes[0].substr(0, 30);
    struct Case {
        std::string text;
        std::string problem;
    };
    const Case cases[] = {
        {mistyped, "\"" + mistyped +
                       "\" is not a computer code: its checksum does not match, so a character is "
                       "mistyped"},
        {cut, "\"" + cut +
                  "\" is not a computer code: it has 21 of the 40 characters after VLC1-, so it is cut "
                  "short"},
        {"VLC1-" + std::string(40, 'U'),
         "\"VLC1-" + std::string(40, 'U') + "\" is not a computer code: 'U' is not one of its characters"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ProcessResult refused = run({"ids", file, "add", c.text});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(lines(refused.err).at(0), "vestlock: " + c.problem);
    }
    // None of the refused adds may touch the file, byte for byte.
    EXPECT_EQ(readBytes(file), before);
}

TEST_F(ComputerCodes, ACodeIsAnIssuersFieldOfASignedLicense)
{
    const std::string publicKey = makeKey("issuer.key");
    const std::string file = signedLicense("a.lf");
    // On a signed license a code is an issuer field, so the unsigned change fails with exit status
    // 1 (not the usage status 2) and says how to sign it.
    const ProcessResult refused = run({"ids", file, "add", codes[0]});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err,
              "vestlock: " + file + ": " + vl_errstr(VL_ERR_ISSUER_FIELD) + "; sign the change with --sign KEYFILE\n");
    // Signing with the issuer's private key makes the same add succeed and leaves a file that
    // still verifies against the public key.
    ok(signedWith({"ids", file, "add", codes[0]}, path("issuer.key")), both());
    EXPECT_EQ(verify(file, publicKey).exitCode, 0);
    // The 5 was listed before the change; the added code brings its ID, ids[0], in beside it.
    EXPECT_EQ(ok({"ids", file}), "5\n" + ids[0] + " " + codes[0] + "\n");
}

} // namespace
