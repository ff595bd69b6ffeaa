// The license session: one change set in one save, made again on the newer version after another
// program's save (or after it gave the file a new password), signing under the library's policy,
// what a signature names, and computers given by their codes.
#include "earlier_version_files.h"
#include "license_model/license_session.h"
#include "support/license_fixture.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace {

// Every license createLicense makes in these tests opens with this password.
const char kPassword[] = "tulipcab";
// The passphrase for every issuer key file created below.
const char kPassphrase[] = "issuer passphrase";

// Builds a change set that sets one number field. Variables are 1-based, so numberChange(3, …)
// shows up as nums[2] in LicenseValues.
LicenseChanges numberChange(int32_t variable, int32_t number)
{
    LicenseChanges changes;
    FieldValue value;
    value.field = {FieldKind::Number, variable};
    value.number = number;
    changes.set(value);
    return changes;
}

// What another program does between this session's read and its save: a save of its own.
void saveFromAnotherProgram(const std::string &file, int32_t variable, int32_t number)
{
    // A second session on the same file; its apply saves, so any session that read the file
    // earlier now holds an older version.
    LicenseSession other;
    ASSERT_TRUE(other.open(file, kPassword).ok());
    ASSERT_EQ(other.apply(numberChange(variable, number)).code, VL_OK);
}

// Members initialise in declaration order, so the folder exists before createLicense puts a fresh
// license into it.
class LicenseSessionTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string file = createLicense(folder);
};

TEST_F(LicenseSessionTest, OpenReadAndCloseReportTheLibrarysCodeWithItsWords)
{
    LicenseSession session;
    // A wrong password leaves the session closed and reports the library's code together with
    // libraryWords for it.
    const LicenseOutcome wrong = session.open(file, "wrong");
    EXPECT_EQ(wrong.code, VL_ERR_PASSWORD);
    EXPECT_EQ(wrong.reason(), libraryWords(VL_ERR_PASSWORD));
    EXPECT_FALSE(session.isOpen());

    ASSERT_TRUE(session.open(file, kPassword).ok());
    ASSERT_EQ(session.apply(numberChange(3, 77)).code, VL_OK);
    int32_t number = 0;
    ASSERT_TRUE(session.readNumber(3, number).ok());
    EXPECT_EQ(number, 77);
    // An out-of-range variable gives VL_ERR_VARIABLE, and any read after close gives
    // VL_ERR_HANDLE.
    EXPECT_EQ(session.readNumber(99, number).code, VL_ERR_VARIABLE);
    session.close();
    EXPECT_EQ(session.readNumber(3, number).code, VL_ERR_HANDLE);
    // Reading the file itself shows that apply saved the change, not just held it in the session.
    EXPECT_EQ(readFileValues(file).nums[2], 77);
}

// Another program saves before each of the first `collisions` tries: the change lands on the
// newest version as long as a try is left, and nothing of it is written otherwise. The values
// before the change are those of the version it was made on.
TEST_F(LicenseSessionTest, ChangeIsMadeAgainOnTheNewerVersionAsOftenAsPromised)
{
    struct Case {
        int collisions;
        int32_t expected;
    };
    // The cases are one collision, the most collisions that still leave a try (kChangeTries - 1),
    // and a collision before every try, which ends in VL_ERR_CHANGED.
    for (const Case c : {Case{1, VL_OK}, Case{LicenseSession::kChangeTries - 1, VL_OK},
                         Case{LicenseSession::kChangeTries, VL_ERR_CHANGED}}) {
        SCOPED_TRACE(c.collisions);
        TempFolder caseFolder;
        const std::string path = createLicense(caseFolder);
        LicenseSession session;
        ASSERT_TRUE(session.open(path, kPassword).ok());
        int tries = 0;
        // The hook gets the 1-based try number. For the first c.collisions tries, it saves number
        // variable 1 equal to that number from another session.
        session.setBeforeEachTry([&](int attempt) {
            tries = attempt;
            if (attempt <= c.collisions)
                saveFromAnotherProgram(path, 1, attempt);
        });
        LicenseValues before;
        const ApplyResult result = session.apply(numberChange(3, 42), nullptr, FolderSync::BeforeReturn, &before);
        EXPECT_EQ(result.code, c.expected);
        // Each try is made on the version read after the previous try failed, so it misses the
        // save just before it. With N = kChangeTries and N collisions, the last try works on value
        // N-1.
        EXPECT_EQ(before.nums[0], std::min(c.collisions, LicenseSession::kChangeTries - 1));
        // There is one more try than collisions, capped at kChangeTries.
        EXPECT_EQ(tries, std::min(c.collisions + 1, LicenseSession::kChangeTries));
        const LicenseValues onDisk = readFileValues(path);
        EXPECT_EQ(onDisk.nums[0], c.collisions) << "the other program's last save is kept";
        // Variable 3 holds 42 only when the change succeeded; on VL_ERR_CHANGED none of it reaches
        // the file.
        EXPECT_EQ(onDisk.nums[2], c.expected == VL_OK ? 42 : 0);
    }
}

// Another program gave the file a new password between the read and the save: the session opens
// it again with the password it was given, which still opens it only if that is the one set.
TEST_F(LicenseSessionTest, AfterANewPasswordTheFileIsOpenedAgainWithThePasswordGiven)
{
    struct Case {
        const char *newPassword;
        int32_t expected;
    };
    // The other session either sets the same password again or sets a different one.
    for (const Case c : {Case{kPassword, VL_OK}, Case{"another password", VL_ERR_PASSWORD}}) {
        SCOPED_TRACE(c.newPassword);
        TempFolder caseFolder;
        const std::string path = createLicense(caseFolder);
        LicenseSession session;
        ASSERT_TRUE(session.open(path, kPassword).ok());
        // Only before the first try does another session give the file a new password, using
        // VL_KDF_MIN.
        session.setBeforeEachTry([&](int attempt) {
            if (attempt != 1)
                return;
            LicenseSession other;
            ASSERT_TRUE(other.open(path, kPassword).ok());
            ASSERT_TRUE(other.rekey(c.newPassword, VL_KDF_MIN).ok());
        });
        EXPECT_EQ(session.apply(numberChange(3, 42)).code, c.expected);
        // The file is read with the new password, so the refused case shows the change absent from
        // the current file.
        EXPECT_EQ(readFileValues(path, c.newPassword).nums[2], c.expected == VL_OK ? 42 : 0);
    }
}

TEST_F(LicenseSessionTest, AChangeTheFileRefusesIsNotTriedAgainAndWritesNothing)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    LicenseChanges changes = numberChange(3, 42);
    // Removing an ID the list does not hold; the 7 comes back as the problem's line.
    changes.removeIds.push_back({1234, 7});
    int tries = 0;
    session.setBeforeEachTry([&](int) { ++tries; });
    const ApplyResult result = session.apply(changes);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 7);
    EXPECT_EQ(result.firstFailure, VL_ERR_NOT_FOUND);
    // A refusal by the file is not a collision, so only one try runs, and the number change in the
    // same set is not saved either.
    EXPECT_EQ(tries, 1);
    EXPECT_EQ(readFileValues(file).nums[2], 0);
}

// A key copied from one session opens a license made from it with no password at all, and a
// license of another salt not at all.
TEST_F(LicenseSessionTest, AKeyCopiedOutOpensTheLicensesOfItsIdentity)
{
    LicenseSession source;
    ASSERT_TRUE(source.open(file, kPassword).ok());
    LicenseSession made;
    // createFrom writes a new license at made.lf from the open source session, sharing its key
    // identity.
    ASSERT_TRUE(made.createFrom(source, folder.file("made.lf")).ok());
    ASSERT_EQ(made.apply(numberChange(3, 33)).code, VL_OK);
    // A separately created license, which therefore has its own salt.
    const std::string other = createLicense(folder, "other.lf");

    SecretBuffer key;
    std::string identity, madeIdentity, otherIdentity;
    ASSERT_TRUE(source.copyKey(key, identity).ok());
    EXPECT_EQ(key.size(), static_cast<std::size_t>(VL_DERIVED_KEY_SIZE));
    ASSERT_TRUE(LicenseSession::keyIdentity(folder.file("made.lf"), madeIdentity).ok());
    ASSERT_TRUE(LicenseSession::keyIdentity(other, otherIdentity).ok());
    // Only a license made from the source shares its identity.
    EXPECT_EQ(madeIdentity, identity);
    EXPECT_NE(otherIdentity, identity);

    LicenseSession opened;
    ASSERT_TRUE(opened.openWithKey(folder.file("made.lf"), key).ok());
    int32_t number = 0;
    ASSERT_TRUE(opened.readNumber(3, number).ok());
    EXPECT_EQ(number, 33);
    // The key fails on a license of another salt as a wrong password would. The failed open leaves
    // the session closed, although it held made.lf before.
    EXPECT_EQ(opened.openWithKey(other, key).code, VL_ERR_PASSWORD);
    EXPECT_FALSE(opened.isOpen());
    SecretBuffer shortKey;
    ASSERT_TRUE(shortKey.append("short"));
    // A key whose length differs from VL_DERIVED_KEY_SIZE gives VL_ERR_ARGUMENT.
    EXPECT_EQ(opened.openWithKey(file, shortKey).code, VL_ERR_ARGUMENT);
    // keyIdentity on a file that does not exist gives VL_ERR_OPEN.
    EXPECT_EQ(LicenseSession::keyIdentity(folder.file("none.lf"), identity).code, VL_ERR_OPEN);
}

TEST_F(LicenseSessionTest, ANewPasswordIsKeptForTheNextReopen)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    ASSERT_TRUE(session.rekey("second", VL_KDF_MIN).ok());
    // After rekey, the old password no longer opens the file.
    EXPECT_EQ(openResult(file, kPassword), VL_ERR_PASSWORD);
    // Another program sets the same new password again (a new salt); this session follows it.
    {
        LicenseSession other;
        ASSERT_TRUE(other.open(file, "second").ok());
        ASSERT_TRUE(other.rekey("second", VL_KDF_MIN).ok());
    }
    // The session still holds "second", so reload opens the file again under the other program's
    // new salt, and the next change saves.
    EXPECT_TRUE(session.reload().ok());
    EXPECT_EQ(session.apply(numberChange(5, 5)).code, VL_OK);
    EXPECT_EQ(readFileValues(file, "second").nums[4], 5);
}

// Two issuer keys and licenses in each state the signing policy tells apart.
class SigningPolicyTest : public LicenseSessionTest {
protected:
    // Two independent key files share one passphrase; publicKey is overwritten by the second
    // create and not used after it.
    void SetUp() override
    {
        std::string publicKey;
        ASSERT_TRUE(IssuerKey::create(folder.file("own.vlkey"), kPassphrase, VL_KDF_MIN, publicKey).ok());
        ASSERT_TRUE(IssuerKey::create(folder.file("other.vlkey"), kPassphrase, VL_KDF_MIN, publicKey).ok());
        ASSERT_TRUE(own.open(folder.file("own.vlkey"), kPassphrase).ok());
        ASSERT_TRUE(other.open(folder.file("other.vlkey"), kPassphrase).ok());
        // keyIdOf derives a key's id from its public key.
        EXPECT_EQ(own.id(), keyIdOf(own.publicKey()));
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. Returns
    // the path of a fresh license signed with key.
    std::string signedBy(const IssuerKey &key, const std::string &name)
    {
        const std::string path = createLicense(folder, name);
        LicenseSession session;
        EXPECT_TRUE(session.open(path, kPassword).ok());
        EXPECT_TRUE(session.sign(Signer(key)).ok());
        return path;
    }

    IssuerKey own, other;
};

TEST_F(SigningPolicyTest, ASignedChangeIsMadeOnlyWhereTheKeyMayVouchForTheValues)
{
    // This license was signed by own, and then a separate process changed num.3 and sealed it with
    // the password alone.
    const std::string changedAfter = signedBy(own, "changed.lf");
    // What a customer with the password alone can do: change an issuer's field and seal again.
    ASSERT_EQ(runProcess(RESEAL_LICENSE, {changedAfter, kPassword, "num", "3", "50"}, "").exitCode, 0);
    struct Case {
        std::string path;
        int32_t expected;
    };
    // An unsigned file and one signed by own both take the change. One signed by the other key, or
    // changed after signing, is refused.
    for (const Case &c :
         {Case{file, VL_OK}, Case{signedBy(own, "own.lf"), VL_OK}, Case{signedBy(other, "other.lf"), VL_ERR_OTHER_KEY},
          Case{changedAfter, VL_ERR_CHANGED_AFTER_SIGNING}}) {
        SCOPED_TRACE(c.path);
        // The bytes before the change show that a refused change writes nothing.
        const auto before = readBytes(c.path);
        LicenseSession session;
        ASSERT_TRUE(session.open(c.path, kPassword).ok());
        const Signer signer(own);
        EXPECT_EQ(session.apply(numberChange(1, 9), &signer).code, c.expected);
        if (c.expected != VL_OK) {
            EXPECT_EQ(readBytes(c.path), before) << "nothing is written";
            continue;
        }
        EXPECT_EQ(session.verify(own.publicKey()), VL_OK);
        // The key served that save only: without it an issuer's field is refused.
        EXPECT_EQ(session.apply(numberChange(1, 10)).firstFailure, VL_ERR_ISSUER_FIELD);
    }
}

TEST_F(SigningPolicyTest, UsageFieldsGivenAreLeftOutOfTheSignature)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    // num.1 is named as a usage field, so it stays outside what the signature covers.
    const Signer signer(own, {{VL_FIELD_NUM, 1}});
    ASSERT_EQ(session.apply(numberChange(3, 9), &signer).code, VL_OK);
    EXPECT_TRUE(session.isUsageField(FieldKind::Number, 1));
    EXPECT_FALSE(session.isUsageField(FieldKind::Number, 2));
    SignatureReport report;
    ASSERT_TRUE(session.signature(report).ok());
    EXPECT_EQ(report.signer, own.id());
    // The report names the signer's key id and lists exactly the usage fields given.
    EXPECT_EQ(report.usage, (std::vector<SignedField>{{VL_FIELD_NUM, 1}}));
}

TEST_F(SigningPolicyTest, AClosedKeySignsNothing)
{
    // Never opened, so it has no key to sign with.
    IssuerKey closed;
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    const Signer signer(closed);
    // VL_ERR_NO_KEY refuses the whole change, leaving variable 3 at 0 on disk.
    EXPECT_EQ(session.apply(numberChange(3, 9), &signer).code, VL_ERR_NO_KEY);
    EXPECT_EQ(readFileValues(file).nums[2], 0);
}

// What a signature names: the signer's product, else the one the license's own signature by the
// same key names, else the key file's default; a renewal by the same key keeps the serial.
TEST_F(SigningPolicyTest, TheSignatureNamesTheProductChosenAndARenewalKeepsItsSerial)
{
    std::string publicKey;
    // This key file names a default product that signatures fall back to.
    ASSERT_TRUE(IssuerKey::create(folder.file("quill.vlkey"), kPassphrase, VL_KDF_MIN, publicKey, "Quill Writer").ok());
    IssuerKey quill;
    ASSERT_TRUE(quill.open(folder.file("quill.vlkey"), kPassphrase).ok());
    EXPECT_EQ(quill.publicKey(), publicKey);

    struct Case {
        std::string name;
        const IssuerKey *key;
        std::string chosen; // the signer's product
        std::string before; // the product of the license's signature by the same key; empty: unsigned
        std::string named;  // what the new signature names
    };
    // before non-empty means the license is first signed naming that product, so the apply below
    // is a renewal.
    const Case cases[] = {
        {"no product anywhere", &own, "", "", ""},
        {"the signer's", &own, "Quill Pad", "", "Quill Pad"},
        {"the key's default", &quill, "", "", "Quill Writer"},
        {"the signer's over the key's", &quill, "Quill Pad", "", "Quill Pad"},
        {"the license's own on renewal", &quill, "", "Quill Pad", "Quill Pad"},
        {"the signer's over the license's", &own, "Quill Ink", "Quill Pad", "Quill Ink"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder caseFolder;
        const std::string path = createLicense(caseFolder);
        LicenseSession session;
        ASSERT_TRUE(session.open(path, kPassword).ok());
        SignatureReport first;
        if (!c.before.empty()) {
            Signer signer(*c.key);
            signer.product = c.before;
            ASSERT_TRUE(session.sign(signer).ok());
            ASSERT_TRUE(session.signature(first).ok());
        }
        Signer signer(*c.key);
        signer.product = c.chosen;
        ASSERT_EQ(session.apply(numberChange(1, 9), &signer).code, VL_OK);
        SignatureReport report;
        ASSERT_TRUE(session.signature(report).ok());
        EXPECT_FALSE(report.earlierVersion);
        EXPECT_EQ(report.product, c.named);
        // The serial text is always VL_SERIAL_SIZE - 1 characters long.
        EXPECT_EQ(report.serial.size(), VL_SERIAL_SIZE - 1u) << report.serial;
        if (!c.before.empty()) {
            // On a renewal by the same key, the serial is kept and the signing time never goes
            // back.
            EXPECT_EQ(report.serial, first.serial);
            EXPECT_GE(report.signedAt, first.signedAt);
        }
        // A signature naming no product fails any product check with VL_ERR_OTHER_PRODUCT.
        // Otherwise the named product passes and another fails. A check without a product passes
        // in every case.
        const int32_t named = c.named.empty() ? VL_ERR_OTHER_PRODUCT : VL_OK;
        EXPECT_EQ(session.verify(c.key->publicKey(), c.named.empty() ? "Quill Writer" : c.named), named);
        EXPECT_EQ(session.verify(c.key->publicKey(), "Another Product"), VL_ERR_OTHER_PRODUCT);
        EXPECT_EQ(session.verify(c.key->publicKey()), VL_OK);
    }
}

TEST_F(SigningPolicyTest, TwoLicensesOfOneKeyHaveTheirOwnSerials)
{
    // Two distinct licenses signed by the same key.
    const std::string a = signedBy(own, "a.lf"), b = signedBy(own, "b.lf");
    SignatureReport reports[2];
    for (int i = 0; i < 2; ++i) {
        LicenseSession session;
        ASSERT_TRUE(session.open(i == 0 ? a : b, kPassword).ok());
        ASSERT_TRUE(session.signature(reports[i]).ok());
    }
    EXPECT_NE(reports[0].serial, reports[1].serial);
    // signedAt must lie within 60 of the current time_t value.
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    EXPECT_LE(std::abs(reports[0].signedAt - static_cast<int64_t>(now)), 60);
}

// A license and a key file as the 1.2 library wrote them: still read and checked, and the check for
// a product says the signature names none.
TEST_F(LicenseSessionTest, WhatTheEarlierVersionWroteIsReadAndToldApart)
{
    // writeFile stores the fixed bytes of a license and a key file from the earlier version.
    const std::string license = earlier_version::writeFile(folder.file("earlier.lf"), earlier_version::kSignedLicense);
    const std::string keyFile = earlier_version::writeFile(folder.file("earlier.vlkey"), earlier_version::kKeyFile);
    LicenseSession session;
    ASSERT_TRUE(session.open(license, earlier_version::kLicensePassword).ok());
    SignatureReport report;
    ASSERT_TRUE(session.signature(report).ok());
    EXPECT_TRUE(report.isSigned);
    // An earlier-version signature has a signer but no product or serial.
    EXPECT_TRUE(report.earlierVersion);
    EXPECT_EQ(report.signer, earlier_version::kKeyId);
    EXPECT_EQ(report.product, "");
    EXPECT_EQ(report.serial, "");
    EXPECT_EQ(session.verify(earlier_version::kPublicKey), VL_OK);
    // Plain verify passes, but any product check gives VL_ERR_EARLIER_VERSION instead of
    // VL_ERR_OTHER_PRODUCT.
    EXPECT_EQ(session.verify(earlier_version::kPublicKey, "Quill Writer"), VL_ERR_EARLIER_VERSION);

    std::string publicKey = "untouched", id = "untouched", product = "untouched";
    // readPublic refuses the earlier key file and leaves every output as it was, though open with
    // the passphrase still reads it.
    EXPECT_EQ(IssuerKey::readPublic(keyFile, publicKey, id, product).code, VL_ERR_EARLIER_VERSION);
    EXPECT_EQ(publicKey, "untouched");
    IssuerKey key;
    ASSERT_TRUE(key.open(keyFile, earlier_version::kKeyPassphrase).ok());
    EXPECT_EQ(key.publicKey(), earlier_version::kPublicKey);
    // Signing it again with its key makes it a signature of this version, with a new serial.
    Signer signer(key);
    signer.product = "Quill Writer";
    ASSERT_EQ(session.apply(numberChange(1, 3), &signer).code, VL_OK);
    ASSERT_TRUE(session.signature(report).ok());
    EXPECT_FALSE(report.earlierVersion);
    EXPECT_EQ(session.verify(earlier_version::kPublicKey, "Quill Writer"), VL_OK);
}

TEST(IssuerKeyPublicHalf, IsReadWithoutThePassphrase)
{
    TempFolder folder;
    struct Case {
        std::string name;
        std::string product;
    };
    // One key file without a product and one with a product.
    for (const Case &c : {Case{"plain.vlkey", ""}, Case{"quill.vlkey", "Quill Writer"}}) {
        SCOPED_TRACE(c.name);
        std::string made;
        ASSERT_TRUE(IssuerKey::create(folder.file(c.name), kPassphrase, VL_KDF_MIN, made, c.product).ok());
        // product starts as "untouched", so an empty result proves readPublic wrote it.
        std::string publicKey, id, product = "untouched";
        ASSERT_TRUE(IssuerKey::readPublic(folder.file(c.name), publicKey, id, product).ok());
        EXPECT_EQ(publicKey, made);
        EXPECT_EQ(id, keyIdOf(made));
        EXPECT_EQ(product, c.product);
    }
    std::string publicKey, id, product;
    // A missing file gives VL_ERR_OPEN; a file that exists but is not a key file gives
    // VL_ERR_NOT_KEY_FILE.
    EXPECT_EQ(IssuerKey::readPublic(folder.file("absent.vlkey"), publicKey, id, product).code, VL_ERR_OPEN);
    writeBytes(folder.file("notes.txt"), {'n', 'o', 't', 'e', 's'});
    EXPECT_EQ(IssuerKey::readPublic(folder.file("notes.txt"), publicKey, id, product).code, VL_ERR_NOT_KEY_FILE);
}

// Two computers of this machine, as two products with their own application keys see it.
class ComputerCodesTest : public LicenseSessionTest {
protected:
    void SetUp() override
    {
        char text[VL_COMPUTER_CODE_SIZE] = "";
        for (const char *appKey : {"quillmark test application one", "quillmark test application two"}) {
            // Tests in this fixture are skipped where vl_machinecode cannot produce a code.
            if (vl_machinecode(appKey, text) != VL_OK)
                GTEST_SKIP() << "this computer has no machine identity";
            codes.emplace_back(text);
            int32_t id = 0;
            // The ID of the same application key, to be compared with what parsing the code gives.
            ASSERT_EQ(vl_machineid(appKey, &id), VL_OK);
            ids.push_back(id);
        }
    }

    std::vector<std::string> codes;
    std::vector<int32_t> ids;
};

TEST_F(ComputerCodesTest, ATextWhereAnIdIsExpectedIsAnIdOrACode)
{
    std::string lower;
    for (const char c : codes[0])
        if (c != '-')
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string mistyped = codes[0];
    // Changing only the last character makes the checksum fail.
    mistyped.back() = mistyped.back() == '0' ? '1' : '0';
    std::string withU = codes[0];
    withU[7] = 'U';
    // The expected counts, 35 after cutting six characters and 45 after adding five letters and a
    // dash, leave dashes out.
    const std::string cut = codes[0].substr(0, codes[0].size() - 6);
    struct Case {
        std::string text;
        bool taken;
        int32_t id;
        std::string problem; // its start
    };
    const Case cases[] = {
        {"4242", true, 4242, ""},
        {"-2147483648", true, INT32_MIN, ""},
        {codes[0], true, ids[0], ""},
        {"  " + codes[1] + " ", true, ids[1], ""},
        {lower, true, ids[0], ""},
        {"0x10", false, 0, "\"0x10\" is not a computer ID (a whole number"},
        {"2147483648", false, 0, "\"2147483648\" is not a computer ID"},
        {mistyped, false, 0, "\"" + mistyped + "\" is not a computer code: its checksum does not match"},
        {cut, false, 0, "\"" + cut + "\" is not a computer code: it has 35 of the 40 characters after VLC1-"},
        {codes[0] + "-AAAAA", false, 0, "\"" + codes[0] + "-AAAAA\" is not a computer code: it has 45 characters"},
        {withU, false, 0, "\"" + withU + "\" is not a computer code: 'U' is not one of its characters"},
        {"VLC2-" + codes[0].substr(5), false, 0,
         "\"VLC2-" + codes[0].substr(5) +
             "\" is not a computer code: a code "
             "starts with VLC1-"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ComputerEntry entry;
        std::string problem;
        EXPECT_EQ(computerFromText(c.text, entry, problem), c.taken);
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << problem;
        if (!c.taken)
            continue;
        EXPECT_EQ(entry.id, c.id);
        // entry.code is kept only when the text was a code, which these cases tell apart by a V or
        // v.
        EXPECT_EQ(entry.code.empty(), c.text.find_first_of("Vv") == std::string::npos);
        int32_t parsed = 0;
        if (!entry.code.empty()) {
            EXPECT_TRUE(LicenseSession::parseCode(entry.code, parsed).ok());
            EXPECT_EQ(parsed, c.id);
        }
    }
    // The window reads IDs as typed there, hexadecimal too.
    ComputerEntry entry;
    std::string problem;
    // With parseUserInteger, "$10" is read as hexadecimal 16, as the window accepts it.
    ASSERT_TRUE(computerFromText("$10", entry, problem, parseUserInteger));
    EXPECT_EQ(entry.id, 16);
    int32_t untouched = 7;
    // A failed parse leaves the output untouched.
    EXPECT_EQ(LicenseSession::parseCode(mistyped, untouched).code, VL_ERR_MALFORMED_CODE);
    EXPECT_EQ(untouched, 7);
}

TEST_F(ComputerCodesTest, AComputerAddedByCodeKeepsItBesideItsId)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    LicenseChanges changes;
    // ids[0] is given directly and again through codes[0], which stands for the same ID.
    changes.addIds.push_back({ids[0], 0});
    changes.addCodes.push_back({codes[0], 0});
    changes.addCodes.push_back({codes[1], 0});
    ASSERT_EQ(session.apply(changes).code, VL_OK);
    std::vector<int32_t> listed;
    std::vector<std::string> held;
    ASSERT_TRUE(session.ids(listed).ok());
    ASSERT_TRUE(session.codes(held).ok());
    // ids[0] is listed once, although both the ID and its code were added.
    EXPECT_EQ(listed, ids) << "a code's ID listed already is not listed twice";
    EXPECT_EQ(held, codes);

    // The same code again changes nothing; the ID leaving the list takes its code along.
    LicenseChanges again;
    again.addCodes.push_back({codes[1], 0});
    // Adding codes[1] again changes nothing, and removing ids[0] also drops codes[0].
    again.removeIds.push_back({ids[0], 0});
    ASSERT_EQ(session.apply(again).code, VL_OK);
    ASSERT_TRUE(session.ids(listed).ok());
    ASSERT_TRUE(session.codes(held).ok());
    EXPECT_EQ(listed, std::vector<int32_t>{ids[1]});
    EXPECT_EQ(held, std::vector<std::string>{codes[1]});

    LicenseChanges refused;
    // A text that does not parse as a code is refused with its line, 4, and VL_ERR_MALFORMED_CODE.
    refused.addCodes.push_back({"VLC1-not-a-code", 4});
    const ApplyResult result = session.apply(refused);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 4);
    EXPECT_EQ(result.firstFailure, VL_ERR_MALFORMED_CODE);
}

TEST(FolderSync, TheSeamStandsInForTheLibraryUntilItIsCleared)
{
    TempFolder folder;
    // The seam replaces the library's folder sync while set; passing nullptr restores the real
    // sync.
    setFolderSyncForTests([](const std::string &) { return VL_ERR_WRITE; });
    EXPECT_EQ(syncFolder(folder.path()).code, VL_ERR_WRITE);
    setFolderSyncForTests(nullptr);
    EXPECT_TRUE(syncFolder(folder.path()).ok());
}

} // namespace
