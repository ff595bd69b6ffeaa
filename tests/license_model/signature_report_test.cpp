// What a license's signature says, as the window's status line and the tool's show, diff and
// verify read it: who signed, the usage fields, and the check against a public key.
#include "license_model/license_session.h"
#include "license_model/signature_report.h"
#include "support/license_fixture.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

namespace {

// Every key the fixture creates, and every later open of one, uses this single passphrase.
const char kPassphrase[] = "issuer passphrase";

// Two issuer keys and a license in every state a check can find it in.
class LicenseSignatureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own = createKey("own.vlkey", ownId);
        other = createKey("other.vlkey", otherId);
        unsignedFile = createLicense(folder, "unsigned.lf");
        ownSigned = createSigned("own.lf", "own.vlkey");
        otherSigned = createSigned("other.lf", "other.vlkey");
        // Starts signed with the own key, like ownSigned. The reseal below then alters a field
        // without that key, so the check reports ChangedAfter.
        changed = createSigned("changed.lf", "own.vlkey");
        // What a customer with the password alone can do: change "Number of Allowed Users" and seal again.
        ASSERT_EQ(runProcess(RESEAL_LICENSE, {changed, "tulipcab", "num", "3", "50"}, "").exitCode, 0);
        // A usage field written without the key keeps the signature.
        OpenHandle handle(ownSigned);
        // Number 4 is one of the usage fields in the report test's default list. Writing it keeps
        // ownSigned in the Signed state the check expects.
        ASSERT_EQ(vl_setvarnum(handle, 4, 3), VL_OK);
    }

    // Creates the key file, opens it again only to read its ID into id, and returns the public key
    // text. EXPECT rather than ASSERT lets SetUp go on after a failure, so the later checks fail
    // instead.
    std::string createKey(const std::string &name, std::string &id)
    {
        char publicKey[VL_PUBLIC_KEY_SIZE] = "";
        EXPECT_EQ(vl_keycreate(folder.file(name).c_str(), kPassphrase, VL_KDF_MIN, publicKey), VL_OK);
        int32_t key = 0;
        char keyId[VL_KEY_ID_SIZE] = "";
        EXPECT_EQ(vl_keyopen(folder.file(name).c_str(), kPassphrase, &key), VL_OK);
        EXPECT_EQ(vl_keyid(key, keyId), VL_OK);
        vl_keyclose(key);
        id = keyId;
        return publicKey;
    }

    // Attaches the opened issuer key to a fresh license and signs it. The key handle is closed
    // once the signature is made.
    std::string createSigned(const std::string &name, const std::string &keyName)
    {
        const std::string path = createLicense(folder, name);
        OpenHandle handle(path);
        int32_t key = 0;
        EXPECT_EQ(vl_keyopen(folder.file(keyName).c_str(), kPassphrase, &key), VL_OK);
        EXPECT_EQ(vl_keyattach(handle, key), VL_OK);
        EXPECT_EQ(vl_sign(handle), VL_OK);
        vl_keyclose(key);
        return path;
    }

    TempFolder folder;
    std::string own, other, ownId, otherId;
    std::string unsignedFile, ownSigned, otherSigned, changed;
};

TEST_F(LicenseSignatureTest, CheckGivesEveryStateWithTheSigner)
{
    // cut drops the key's last character. Like an empty key, it leaves a signed file Unchecked
    // rather than OtherKey, and the signer's ID is still reported.
    const std::string cut = own.substr(0, own.size() - 1);
    const struct {
        const std::string *file; // nullptr: no license open
        std::string publicKey;
        SignatureState state;
        std::string signer;
    } cases[] = {
        {nullptr, own, SignatureState::NoFile, ""},
        {&unsignedFile, own, SignatureState::NotSigned, ""},
        {&unsignedFile, "", SignatureState::NotSigned, ""},
        {&ownSigned, own, SignatureState::Signed, ownId},
        {&ownSigned, "", SignatureState::Unchecked, ownId},
        {&ownSigned, cut, SignatureState::Unchecked, ownId},
        {&otherSigned, own, SignatureState::OtherKey, otherId},
        {&changed, own, SignatureState::ChangedAfter, ownId},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.file ? *c.file : "no file") + " against " + (c.publicKey.empty() ? "no key" : c.publicKey));
        // Without a file, handle 0 stands for no license, and the check must report NoFile.
        if (!c.file) {
            EXPECT_EQ(checkSignature(0, c.publicKey), (SignatureCheck{c.state, c.signer}));
            continue;
        }
        OpenHandle handle(*c.file);
        EXPECT_EQ(checkSignature(handle, c.publicKey), (SignatureCheck{c.state, c.signer}));
    }
}

TEST_F(LicenseSignatureTest, ReportTellsTheSignerAndTheUsageFields)
{
    // The usage fields a default signature names: numbers 2, 4 and 6 and dates 3 and 4, in this
    // order.
    const std::vector<SignedField> defaultUsage{
        {VL_FIELD_NUM, 2}, {VL_FIELD_NUM, 4}, {VL_FIELD_NUM, 6}, {VL_FIELD_DATE, 3}, {VL_FIELD_DATE, 4}};
    SignatureReport report;
    {
        OpenHandle handle(ownSigned);
        ASSERT_EQ(readSignature(handle, report), VL_OK);
        EXPECT_TRUE(report.isSigned);
        EXPECT_EQ(report.signer, ownId);
        EXPECT_EQ(report.usage, defaultUsage);
        // A signature of this version names a serial and its time, and here no product.
        EXPECT_FALSE(report.earlierVersion);
        EXPECT_EQ(report.product, "");
        char serial[VL_SERIAL_SIZE] = "";
        int64_t signedAt = 0;
        // The report's serial and time must equal what vl_signedissue gives for the same handle.
        ASSERT_EQ(vl_signedissue(handle, serial, &signedAt), VL_OK);
        EXPECT_EQ(report.serial, serial);
        EXPECT_EQ(report.signedAt, signedAt);
        // Number 4 is in the usage list and number 1 is not. FieldKind::None is never a usage
        // field.
        EXPECT_TRUE(isUsageField(handle, FieldKind::Number, 4));
        EXPECT_FALSE(isUsageField(handle, FieldKind::Number, 1));
        EXPECT_FALSE(isUsageField(handle, FieldKind::None, 0));
    }
    OpenHandle handle(unsignedFile);
    // An unsigned file still reads as VL_OK, with an all-default report. Handle 0 has no usage
    // fields either.
    ASSERT_EQ(readSignature(handle, report), VL_OK);
    EXPECT_EQ(report, SignatureReport{});
    EXPECT_FALSE(isUsageField(handle, FieldKind::Number, 4));
    EXPECT_FALSE(isUsageField(0, FieldKind::Number, 4));
    // A handle that is no license: the library's error, nothing reported.
    EXPECT_EQ(readSignature(12345, report), VL_ERR_HANDLE);
    EXPECT_EQ(report, SignatureReport{});
}

// Each line ends in a newline, and the time is written in UTC with a trailing Z. An empty product
// prints as "none". A signedAt of 0 still prints a time, the epoch.
TEST(SignedIssueLines, NameTheProductSerialAndUtcTimeOfASignature)
{
    SignatureReport named;
    named.isSigned = true;
    named.product = "Quill Writer";
    named.serial = "3F2A-91C0-7B1E-04D5";
    named.signedAt = 1772359200;
    SignatureReport unnamed = named;
    unnamed.product.clear();
    unnamed.signedAt = 0;
    SignatureReport earlier;
    earlier.isSigned = true;
    earlier.earlierVersion = true;
    const std::pair<SignatureReport, std::string> cases[] = {
        {named, "product: Quill Writer\nserial: 3F2A-91C0-7B1E-04D5\nsigned at: 2026-03-01T10:00:00Z\n"},
        {unnamed, "product: none\nserial: 3F2A-91C0-7B1E-04D5\nsigned at: 1970-01-01T00:00:00Z\n"},
        {earlier, libraryWords(VL_ERR_EARLIER_VERSION) + "\n"},
        {SignatureReport{}, ""},
    };
    for (const auto &[report, lines] : cases)
        EXPECT_EQ(signedIssueLines(report), lines) << lines;
}

// keyIdOf returns the text between the first and second colon. It returns empty text when either
// colon is missing or nothing lies between them.
TEST(KeyIdOf, TakesTheIdBetweenTheFirstTwoColons)
{
    const std::pair<std::string, std::string> cases[] = {
        {"VLK1:3F2A-91C0:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "3F2A-91C0"},
        {"", ""},
        {"VLK1", ""},
        {"VLK1:3F2A-91C0", ""},
        {"VLK1::rest", ""},
    };
    for (const auto &[publicKey, id] : cases)
        EXPECT_EQ(keyIdOf(publicKey), id) << publicKey;
}

} // namespace
