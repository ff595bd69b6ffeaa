// The license session: one change set in one save, made again on the newer version after another
// program's save (or after it gave the file a new password), and the signing policy.
#include "license_model/license_session.h"
#include "support/license_fixture.h"
#include "support/run_process.h"

#include <gtest/gtest.h>

namespace {

const char kPassword[] = "tulipcab";
const char kPassphrase[] = "issuer passphrase";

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
    LicenseSession other;
    ASSERT_TRUE(other.open(file, kPassword).ok());
    ASSERT_EQ(other.apply(numberChange(variable, number)).code, VL_OK);
}

class LicenseSessionTest : public ::testing::Test {
protected:
    TempFolder folder;
    std::string file = createLicense(folder);
};

TEST_F(LicenseSessionTest, OpenReadAndCloseReportTheLibrarysCodeWithItsWords)
{
    LicenseSession session;
    const LicenseOutcome wrong = session.open(file, "wrong");
    EXPECT_EQ(wrong.code, VL_ERR_PASSWORD);
    EXPECT_EQ(wrong.reason(), libraryWords(VL_ERR_PASSWORD));
    EXPECT_FALSE(session.isOpen());

    ASSERT_TRUE(session.open(file, kPassword).ok());
    ASSERT_EQ(session.apply(numberChange(3, 77)).code, VL_OK);
    int32_t number = 0;
    ASSERT_TRUE(session.readNumber(3, number).ok());
    EXPECT_EQ(number, 77);
    EXPECT_EQ(session.readNumber(99, number).code, VL_ERR_VARIABLE);
    session.close();
    EXPECT_EQ(session.readNumber(3, number).code, VL_ERR_HANDLE);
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
    for (const Case c : {Case{1, VL_OK}, Case{LicenseSession::kChangeTries - 1, VL_OK},
                         Case{LicenseSession::kChangeTries, VL_ERR_CHANGED}}) {
        SCOPED_TRACE(c.collisions);
        TempFolder caseFolder;
        const std::string path = createLicense(caseFolder);
        LicenseSession session;
        ASSERT_TRUE(session.open(path, kPassword).ok());
        int tries = 0;
        session.setBeforeEachTry([&](int attempt) {
            tries = attempt;
            if (attempt <= c.collisions)
                saveFromAnotherProgram(path, 1, attempt);
        });
        LicenseValues before;
        const ApplyResult result = session.apply(numberChange(3, 42), nullptr, FolderSync::BeforeReturn, &before);
        EXPECT_EQ(result.code, c.expected);
        EXPECT_EQ(before.nums[0], std::min(c.collisions, LicenseSession::kChangeTries - 1));
        EXPECT_EQ(tries, std::min(c.collisions + 1, LicenseSession::kChangeTries));
        const LicenseValues onDisk = readFileValues(path);
        EXPECT_EQ(onDisk.nums[0], c.collisions) << "the other program's last save is kept";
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
    for (const Case c : {Case{kPassword, VL_OK}, Case{"another password", VL_ERR_PASSWORD}}) {
        SCOPED_TRACE(c.newPassword);
        TempFolder caseFolder;
        const std::string path = createLicense(caseFolder);
        LicenseSession session;
        ASSERT_TRUE(session.open(path, kPassword).ok());
        session.setBeforeEachTry([&](int attempt) {
            if (attempt != 1)
                return;
            LicenseSession other;
            ASSERT_TRUE(other.open(path, kPassword).ok());
            ASSERT_TRUE(other.rekey(c.newPassword, VL_KDF_MIN).ok());
        });
        EXPECT_EQ(session.apply(numberChange(3, 42)).code, c.expected);
        EXPECT_EQ(readFileValues(path, c.newPassword).nums[2], c.expected == VL_OK ? 42 : 0);
    }
}

TEST_F(LicenseSessionTest, AChangeTheFileRefusesIsNotTriedAgainAndWritesNothing)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    LicenseChanges changes = numberChange(3, 42);
    changes.removeIds.push_back({1234, 7});
    int tries = 0;
    session.setBeforeEachTry([&](int) { ++tries; });
    const ApplyResult result = session.apply(changes);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].line, 7);
    EXPECT_EQ(result.firstFailure, VL_ERR_NOT_FOUND);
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
    ASSERT_TRUE(made.createFrom(source, folder.file("made.lf")).ok());
    ASSERT_EQ(made.apply(numberChange(3, 33)).code, VL_OK);
    const std::string other = createLicense(folder, "other.lf");

    SecretBuffer key;
    std::string identity, madeIdentity, otherIdentity;
    ASSERT_TRUE(source.copyKey(key, identity).ok());
    EXPECT_EQ(key.size(), static_cast<std::size_t>(VL_DERIVED_KEY_SIZE));
    ASSERT_TRUE(LicenseSession::keyIdentity(folder.file("made.lf"), madeIdentity).ok());
    ASSERT_TRUE(LicenseSession::keyIdentity(other, otherIdentity).ok());
    EXPECT_EQ(madeIdentity, identity);
    EXPECT_NE(otherIdentity, identity);

    LicenseSession opened;
    ASSERT_TRUE(opened.openWithKey(folder.file("made.lf"), key).ok());
    int32_t number = 0;
    ASSERT_TRUE(opened.readNumber(3, number).ok());
    EXPECT_EQ(number, 33);
    EXPECT_EQ(opened.openWithKey(other, key).code, VL_ERR_PASSWORD);
    EXPECT_FALSE(opened.isOpen());
    SecretBuffer shortKey;
    ASSERT_TRUE(shortKey.append("short"));
    EXPECT_EQ(opened.openWithKey(file, shortKey).code, VL_ERR_ARGUMENT);
    EXPECT_EQ(LicenseSession::keyIdentity(folder.file("none.lf"), identity).code, VL_ERR_OPEN);
}

TEST_F(LicenseSessionTest, ANewPasswordIsKeptForTheNextReopen)
{
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    ASSERT_TRUE(session.rekey("second", VL_KDF_MIN).ok());
    EXPECT_EQ(openResult(file, kPassword), VL_ERR_PASSWORD);
    // Another program sets the same new password again (a new salt); this session follows it.
    {
        LicenseSession other;
        ASSERT_TRUE(other.open(file, "second").ok());
        ASSERT_TRUE(other.rekey("second", VL_KDF_MIN).ok());
    }
    EXPECT_TRUE(session.reload().ok());
    EXPECT_EQ(session.apply(numberChange(5, 5)).code, VL_OK);
    EXPECT_EQ(readFileValues(file, "second").nums[4], 5);
}

// Two issuer keys and licenses in each state the signing policy tells apart.
class SigningPolicyTest : public LicenseSessionTest {
protected:
    void SetUp() override
    {
        std::string publicKey;
        ASSERT_TRUE(IssuerKey::create(folder.file("own.vlkey"), kPassphrase, VL_KDF_MIN, publicKey).ok());
        ASSERT_TRUE(IssuerKey::create(folder.file("other.vlkey"), kPassphrase, VL_KDF_MIN, publicKey).ok());
        ASSERT_TRUE(own.open(folder.file("own.vlkey"), kPassphrase).ok());
        ASSERT_TRUE(other.open(folder.file("other.vlkey"), kPassphrase).ok());
        EXPECT_EQ(own.id(), keyIdOf(own.publicKey()));
    }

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
    const std::string changedAfter = signedBy(own, "changed.lf");
    // What a customer with the password alone can do: change an issuer's field and seal again.
    ASSERT_EQ(runProcess(RESEAL_LICENSE, {changedAfter, kPassword, "num", "3", "50"}, "").exitCode, 0);
    struct Case {
        std::string path;
        int32_t expected;
    };
    for (const Case &c :
         {Case{file, VL_OK}, Case{signedBy(own, "own.lf"), VL_OK}, Case{signedBy(other, "other.lf"), VL_ERR_OTHER_KEY},
          Case{changedAfter, VL_ERR_CHANGED_AFTER_SIGNING}}) {
        SCOPED_TRACE(c.path);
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
    const Signer signer(own, {{VL_FIELD_NUM, 1}});
    ASSERT_EQ(session.apply(numberChange(3, 9), &signer).code, VL_OK);
    EXPECT_TRUE(session.isUsageField(FieldKind::Number, 1));
    EXPECT_FALSE(session.isUsageField(FieldKind::Number, 2));
    SignatureReport report;
    ASSERT_TRUE(session.signature(report).ok());
    EXPECT_EQ(report.signer, own.id());
    EXPECT_EQ(report.usage, (std::vector<SignedField>{{VL_FIELD_NUM, 1}}));
}

TEST_F(SigningPolicyTest, AClosedKeySignsNothing)
{
    IssuerKey closed;
    LicenseSession session;
    ASSERT_TRUE(session.open(file, kPassword).ok());
    const Signer signer(closed);
    EXPECT_EQ(session.apply(numberChange(3, 9), &signer).code, VL_ERR_NO_KEY);
    EXPECT_EQ(readFileValues(file).nums[2], 0);
}

TEST(FolderSync, TheSeamStandsInForTheLibraryUntilItIsCleared)
{
    TempFolder folder;
    setFolderSyncForTests([](const std::string &) { return VL_ERR_WRITE; });
    EXPECT_EQ(syncFolder(folder.path()).code, VL_ERR_WRITE);
    setFolderSyncForTests(nullptr);
    EXPECT_TRUE(syncFolder(folder.path()).ok());
}

} // namespace
