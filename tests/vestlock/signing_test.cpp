// Signed licenses: what verification says for every kind of change after signing, what a handle
// without the issuer key may change, the format a signed file is written in, and how signing and
// the attached key go through transactions, rekeys and closes.
#include "signing_fixture.h"

#include "vestlock/license_contents.h"
#include "vestlock/license_signature.h"
#include "vestlock/payload_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using vestlock::LicenseContents;

// A usage field of the default set.
bool standardUsage(int32_t kind, int32_t variable)
{
    // Fields in UsageFields::standard() are not covered by a default signature, so a keyless
    // handle may change them and tampering tests skip them.
    return vestlock::UsageFields::standard().contains(kind, variable);
}

// A license with a value in every field and three computer IDs, signed by a fresh key.
class SignedLicense : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two keys are created, but only issuer.key is opened and attached; other.key's public
        // text serves for the wrong-key checks.
        publicKey = createKey(folder.file("issuer.key"));
        otherPublicKey = createKey(folder.file("other.key"));
        key = std::make_unique<OpenKey>(folder.file("issuer.key"));
        path = createLicense(folder);
        OpenHandle handle(path);
        ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        // All values are set in one transaction, so the commit writes a single signed save.
        ASSERT_EQ(vl_begin(handle), VL_OK);
        for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable)
            ASSERT_EQ(vl_setvarchar(handle, variable, ("text " + std::to_string(variable)).c_str()), VL_OK);
        for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable) {
            // The computer count cannot be written (VL_ERR_READ_ONLY), so it is skipped.
            if (variable != VL_NUM_COMPUTER_COUNT) {
                // Num 3 therefore holds 103, the value the keyless test writes back as a
                // no-change.
                ASSERT_EQ(vl_setvarnum(handle, variable, 100 + variable), VL_OK);
            }
        }
        for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable)
            ASSERT_EQ(vl_setvardate(handle, variable, 12, variable, 2030), VL_OK);
        // The list order 11, 22, 33 matters: the ID changes below replace index 1 and swap indexes
        // 0 and 2.
        for (int32_t id : {11, 22, 33})
            ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, id), VL_OK);
        ASSERT_EQ(vl_commit(handle), VL_OK);
        // A copy of the signed file, which tests write back to start each case from the same
        // signed state.
        signedBytes = readBytes(path);
    }

    TempFolder folder;
    std::string publicKey;
    std::string otherPublicKey;
    std::unique_ptr<OpenKey> key;
    std::string path;
    std::vector<uint8_t> signedBytes;
};

TEST_F(SignedLicense, VerifiesWithItsKeyOnlyAndAnUnsignedFileIsNotSigned)
{
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey), VL_ERR_OTHER_KEY);
    EXPECT_EQ(formatVersion(path), 3u);

    const std::string unsignedPath = createLicense(folder, "unsigned.lf");
    {
        OpenHandle handle(unsignedPath);
        ASSERT_EQ(vl_setvarnum(handle, 1, 5), VL_OK);
    }
    EXPECT_EQ(verifyFile(unsignedPath, publicKey), VL_ERR_NOT_SIGNED);
    EXPECT_EQ(formatVersion(unsignedPath), 1u);
    OpenHandle handle(unsignedPath);
    // Sentinels show that calls on an unsigned file leave their out-parameters unwritten.
    int32_t covered = -1;
    char id[VL_KEY_ID_SIZE] = "untouched";
    EXPECT_EQ(vl_signedfield(handle, VL_FIELD_NUM, 1, &covered), VL_ERR_NOT_SIGNED);
    EXPECT_EQ(vl_signerid(handle, id), VL_ERR_NOT_SIGNED);
    EXPECT_EQ(covered, -1);
    EXPECT_STREQ(id, "untouched");
}

TEST_F(SignedLicense, EveryIssuerFieldChangedAfterSigningIsCaught)
{
    struct Change {
        std::string name;
        std::function<void(LicenseContents &)> apply;
    };
    std::vector<Change> changes;
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable)
        changes.push_back(
            {"char " + std::to_string(variable), [=](LicenseContents &c) { c.chars[variable - 1] += "!"; }});
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable) {
        // Usage fields and the computer count are not signed, so changing them is not an error
        // here.
        if (variable != VL_NUM_COMPUTER_COUNT && !standardUsage(VL_FIELD_NUM, variable))
            changes.push_back({"num " + std::to_string(variable), [=](LicenseContents &c) { ++c.nums[variable - 1]; }});
    }
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        if (!standardUsage(VL_FIELD_DATE, variable)) {
            for (int part = 0; part < 3; ++part)
                changes.push_back({"date " + std::to_string(variable) + " part " + std::to_string(part),
                                   [=](LicenseContents &c) { ++c.dates[variable - 1][part]; }});
        }
    }
    changes.push_back({"ID added", [](LicenseContents &c) { c.ids.push_back(44); }});
    // A duplicate of an ID already present still counts as a change.
    changes.push_back({"ID added twice", [](LicenseContents &c) { c.ids.push_back(11); }});
    changes.push_back({"ID removed", [](LicenseContents &c) { c.ids.pop_back(); }});
    changes.push_back({"ID replaced", [](LicenseContents &c) { c.ids[1] = 23; }});
    changes.push_back({"IDs reordered", [](LicenseContents &c) { std::swap(c.ids[0], c.ids[2]); }});
    changes.push_back({"IDs cleared", [](LicenseContents &c) { c.ids.clear(); }});
    // The usage set is itself signed, so choosing it anew is caught like a value change.
    changes.push_back({"usage fields chosen anew", [](LicenseContents &c) { c.signature->usage.chars = 1; }});
    // 33 + 25 + 21 + 6 + 1 gives 86, so a skipped or extra field changes the count and fails here.
    ASSERT_EQ(changes.size(), 33u + 25 + 7 * 3 + 6 + 1); // texts, numbers, date parts, ID lists, usage set

    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        // Restoring the signed bytes each time keeps changes from piling up across iterations.
        writeBytes(path, signedBytes);
        resealChanged(path, "tulipcab", change.apply);
        EXPECT_EQ(verifyFile(path, publicKey), VL_ERR_CHANGED_AFTER_SIGNING);
        // With another key the result is VL_ERR_OTHER_KEY even on a tampered file, not the change
        // error.
        EXPECT_EQ(verifyFile(path, otherPublicKey), VL_ERR_OTHER_KEY);
    }
    // The same re-sealing without a change keeps the signature.
    writeBytes(path, signedBytes);
    // Shows the re-sealing itself keeps the signature, so the errors above come from the value
    // changes.
    resealChanged(path, "tulipcab", [](LicenseContents &) {});
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
}

TEST_F(SignedLicense, KeylessHandleChangesUsageFieldsAndIsRefusedIssuerFields)
{
    OpenHandle handle(path);
    // Usage fields, each saved at once, then all in one transaction.
    EXPECT_EQ(vl_setvarnum(handle, 2, 7), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 4, 8), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 6, 9), VL_OK);
    EXPECT_EQ(vl_setvardate(handle, 3, 1, 2, 2031), VL_OK);
    EXPECT_EQ(vl_setvardate(handle, 4, 13, 14, 15), VL_OK);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 2, 70), VL_OK);
    EXPECT_EQ(vl_setvardate(handle, 3, 2, 3, 2032), VL_OK);
    ASSERT_EQ(vl_commit(handle), VL_OK);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    EXPECT_EQ(formatVersion(path), 3u);

    // Issuer's fields: refused at the call, outside and inside a transaction, nothing written.
    const std::vector<uint8_t> before = readBytes(path);
    // Snapshot taken to show afterwards that no refused call changed the handle's values.
    const LicenseValues values = readValues(handle);
    const struct {
        const char *name;
        std::function<int32_t()> call;
    } refused[] = {
        {"char", [&] { return vl_setvarchar(handle, 1, "Other Company"); }},
        {"num", [&] { return vl_setvarnum(handle, 3, 999); }},
        {"date", [&] { return vl_setvardate(handle, 2, 12, 31, 2099); }},
        {"copyadd", [&] { return vl_copyadd(handle, VL_COPY_APPEND, 44); }},
        {"copydelete", [&] { return vl_copydelete(handle, 22); }},
        {"copyreplace", [&] { return vl_copyreplace(handle, nullptr, 0); }},
    };
    // Outside a transaction the file bytes must stay the same; inside one, the commit after the
    // refusals must still succeed.
    for (bool inTransaction : {false, true}) {
        if (inTransaction) {
            ASSERT_EQ(vl_begin(handle), VL_OK);
        }
        for (const auto &r : refused)
            EXPECT_EQ(r.call(), VL_ERR_ISSUER_FIELD) << r.name << (inTransaction ? " in a transaction" : "");
        if (inTransaction) {
            ASSERT_EQ(vl_commit(handle), VL_OK);
        } else {
            EXPECT_EQ(readBytes(path), before);
        }
    }
    EXPECT_EQ(readValues(handle), values);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // A write of the value a field holds is no change; argument errors keep their own codes.
    EXPECT_EQ(vl_setvarchar(handle, 1, "text 1"), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 3, 103), VL_OK);
    // 51 characters is over the limit; the length error is reported instead of the issuer-field
    // refusal.
    EXPECT_EQ(vl_setvarchar(handle, 1, std::string(51, 'x').c_str()), VL_ERR_TOO_LONG);
    EXPECT_EQ(vl_copydelete(handle, 99), VL_ERR_NOT_FOUND);
    EXPECT_EQ(vl_setvarnum(handle, VL_NUM_COMPUTER_COUNT, 1), VL_ERR_READ_ONLY);
    // A new password keeps the signature.
    ASSERT_EQ(vl_lfrekey(handle, "new password", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey, "new password"), VL_OK);
}

TEST_F(SignedLicense, IssuerChoosesTheUsageFieldsAndTheyAreStoredInTheSignedPart)
{
    {
        OpenHandle handle(path);
        ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        // A last argument of 1 makes the field a usage field and 0 makes it covered: char 5
        // becomes usage and num 2, a default usage field, becomes covered.
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_CHAR, 5, 1), VL_OK);
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_NUM, 2, 0), VL_OK);
        // The computer count cannot be made a usage field, date 10 is out of range, the ID list is
        // refused as a kind here, and only 0 or 1 are accepted.
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_NUM, VL_NUM_COMPUTER_COUNT, 1), VL_ERR_READ_ONLY);
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_DATE, 10, 1), VL_ERR_VARIABLE);
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_IDS, 0, 1), VL_ERR_ARGUMENT);
        EXPECT_EQ(vl_keyusage(handle, VL_FIELD_CHAR, 5, 2), VL_ERR_ARGUMENT);
        int32_t covered = -1;
        ASSERT_EQ(vl_sign(handle), VL_OK);
        ASSERT_EQ(vl_signedfield(handle, VL_FIELD_CHAR, 5, &covered), VL_OK);
        EXPECT_EQ(covered, 0);
    }
    // A fresh handle reads the choice back from the file, showing it was stored in the signed
    // part.
    OpenHandle handle(path);
    const struct {
        int32_t kind;
        int32_t variable;
        int32_t covered;
    } fields[] = {
        {VL_FIELD_CHAR, 5, 0}, {VL_FIELD_CHAR, 6, 1}, {VL_FIELD_NUM, 2, 1},  {VL_FIELD_NUM, 4, 0},
        {VL_FIELD_NUM, 8, 1},  {VL_FIELD_DATE, 2, 1}, {VL_FIELD_DATE, 3, 0}, {VL_FIELD_IDS, 0, 1},
    };
    for (const auto &f : fields) {
        int32_t covered = -1;
        EXPECT_EQ(vl_signedfield(handle, f.kind, f.variable, &covered), VL_OK);
        EXPECT_EQ(covered, f.covered) << f.kind << " " << f.variable;
    }
    int32_t covered = -1;
    // The ID list takes only variable 0, kind 9 does not exist, char 34 is past the last char
    // field, and a null out-pointer is refused.
    EXPECT_EQ(vl_signedfield(handle, VL_FIELD_IDS, 1, &covered), VL_ERR_VARIABLE);
    EXPECT_EQ(vl_signedfield(handle, 9, 1, &covered), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_signedfield(handle, VL_FIELD_CHAR, 34, &covered), VL_ERR_VARIABLE);
    EXPECT_EQ(vl_signedfield(handle, VL_FIELD_CHAR, 1, nullptr), VL_ERR_ARGUMENT);
    // None of the failing calls wrote the out-parameter.
    EXPECT_EQ(covered, -1);

    // Char 5 is now writable by a keyless handle, while num 2 is refused.
    EXPECT_EQ(vl_setvarchar(handle, 5, "used"), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 2, 1), VL_ERR_ISSUER_FIELD);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    char id[VL_KEY_ID_SIZE] = "";
    EXPECT_EQ(vl_signerid(handle, id), VL_OK);
    EXPECT_EQ(id, key->id());
}

TEST_F(SignedLicense, FirstAndLastFieldOfEachKindServeAsUsageFields)
{
    // Each made the one extra usage field; a covered field of the same kind stays refused.
    const struct {
        int32_t kind;
        int32_t variable;
        int32_t covered;
    } fields[] = {
        {VL_FIELD_CHAR, 1, 2}, {VL_FIELD_CHAR, VL_CHAR_VARIABLES, VL_CHAR_VARIABLES - 1},
        {VL_FIELD_NUM, 1, 3},  {VL_FIELD_NUM, VL_NUM_VARIABLES, VL_NUM_VARIABLES - 1},
        {VL_FIELD_DATE, 1, 2}, {VL_FIELD_DATE, VL_DATE_VARIABLES, VL_DATE_VARIABLES - 1},
    };
    const auto set = [](int32_t handle, int32_t kind, int32_t variable) {
        switch (kind) {
        case VL_FIELD_CHAR:
            return vl_setvarchar(handle, variable, "changed in use");
        case VL_FIELD_NUM:
            return vl_setvarnum(handle, variable, -1);
        default:
            // Dates take the default branch, as the table holds only the three kinds.
            return vl_setvardate(handle, variable, 1, 1, 1999);
        }
    };
    for (const auto &f : fields) {
        SCOPED_TRACE(std::to_string(f.kind) + "." + std::to_string(f.variable));
        // Each case starts from the original signing, so usage fields added in earlier rounds are
        // gone.
        writeBytes(path, signedBytes);
        {
            OpenHandle issuer(path);
            ASSERT_EQ(vl_keyattach(issuer, *key), VL_OK);
            ASSERT_EQ(vl_keyusage(issuer, f.kind, f.variable, 1), VL_OK);
            ASSERT_EQ(vl_sign(issuer), VL_OK);
        }
        OpenHandle handle(path);
        EXPECT_EQ(set(handle, f.kind, f.variable), VL_OK);
        EXPECT_EQ(set(handle, f.kind, f.covered), VL_ERR_ISSUER_FIELD);
        EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
        EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    }
}

TEST_F(SignedLicense, SignerIdNamesTheAttachedKeyOverAnotherKeysSignature)
{
    OpenKey other(folder.file("other.key"));
    OpenHandle handle(path);
    char id[VL_KEY_ID_SIZE] = "";
    ASSERT_EQ(vl_signerid(handle, id), VL_OK);
    EXPECT_EQ(id, key->id());
    // The resign flag makes the other key sign the handle's values at once, yet the file still
    // verifies with the first key.
    ASSERT_EQ(vl_keyattach2(handle, other, VL_ATTACH_RESIGN), VL_OK);
    ASSERT_EQ(vl_signerid(handle, id), VL_OK);
    EXPECT_EQ(id, other.id()) << "the attached key signs the handle's values, though the file holds another's";
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    ASSERT_EQ(vl_keydetach(handle), VL_OK);
    ASSERT_EQ(vl_signerid(handle, id), VL_OK);
    // After detaching, the handle keeps the other key's signature, so the signer ID does not
    // revert.
    EXPECT_EQ(id, other.id());
}

TEST_F(SignedLicense, KeylessReplaceWithTheListItHoldsIsNoChange)
{
    OpenHandle handle(path);
    const int32_t same[] = {11, 22, 33};
    const int32_t reordered[] = {33, 22, 11};
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "saved at once");
        if (inTransaction) {
            ASSERT_EQ(vl_begin(handle), VL_OK);
        }
        EXPECT_EQ(vl_copyreplace(handle, same, 3), VL_OK);
        // The ID order and length are signed, so a reordered or shortened list is a change and is
        // refused.
        EXPECT_EQ(vl_copyreplace(handle, reordered, 3), VL_ERR_ISSUER_FIELD);
        EXPECT_EQ(vl_copyreplace(handle, same, 2), VL_ERR_ISSUER_FIELD);
        if (inTransaction) {
            ASSERT_EQ(vl_commit(handle), VL_OK);
        }
        EXPECT_EQ(readIds(handle), std::vector<int32_t>(same, same + 3));
        EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
        EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    }
}

TEST_F(SignedLicense, MalformedPublicKeyTextsAreRefusedAsSuch)
{
    OpenHandle handle(path);
    // The buffer size counts the terminator, so the text is one character shorter.
    ASSERT_EQ(publicKey.size(), VL_PUBLIC_KEY_SIZE - 1u);
    EXPECT_EQ(publicKey.compare(0, 5, "VLK1:"), 0);
    // The nine characters after the prefix are the key ID.
    EXPECT_EQ(publicKey.substr(5, 9), key->id());
    EXPECT_EQ(key->publicKey(), publicKey);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_:";
    // Every proper prefix of the text, down to the empty string, must be refused as malformed.
    for (size_t length = 0; length < publicKey.size(); ++length)
        EXPECT_EQ(vl_verify(handle, publicKey.substr(0, length).c_str()), VL_ERR_MALFORMED_KEY) << length;
    for (size_t at = 0; at < publicKey.size(); ++at) {
        for (char typed : alphabet) {
            if (typed == publicKey[at])
                continue;
            std::string mistyped = publicKey;
            mistyped[at] = typed;
            // Each position is tried with every other alphabet character; ASSERT stops at the
            // first accepted typo.
            ASSERT_EQ(vl_verify(handle, mistyped.c_str()), VL_ERR_MALFORMED_KEY) << mistyped;
        }
    }
    // Extra whitespace or characters around an otherwise valid text also make it malformed.
    for (const std::string &text : {publicKey + "\n", " " + publicKey, publicKey + "A"})
        EXPECT_EQ(vl_verify(handle, text.c_str()), VL_ERR_MALFORMED_KEY) << text;
    // The other key's ID in front of this key.
    EXPECT_EQ(vl_verify(handle, (otherPublicKey.substr(0, 15) + publicKey.substr(15)).c_str()), VL_ERR_MALFORMED_KEY);
    EXPECT_EQ(vl_verify(handle, nullptr), VL_ERR_MALFORMED_KEY);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
}

TEST_F(SignedLicense, SignedFileIsANewerFormatForEarlierLibraries)
{
    // 1.0 and 1.1 read the format version at byte 8 and refuse anything above 1 as newer, 1.2
    // anything above 2; the version is bound to the ciphertext, so a lower one does not open.
    EXPECT_EQ(formatVersion(path), 3u);
    // Versions 1 and 2 in byte 8 are the lower ones the earlier libraries accept.
    for (uint8_t lower : {1, 2}) {
        std::vector<uint8_t> asLower = signedBytes;
        asLower[8] = lower;
        writeBytes(path, asLower);
        EXPECT_EQ(openResult(path, "tulipcab"), VL_ERR_PASSWORD) << int{lower};
    }
    // 4 checks byte 8 alone; 0x100 leaves byte 8 at 0 and sets byte 9, showing the version is read
    // over more than one byte.
    for (uint32_t newer : {4u, 0x100u}) {
        std::vector<uint8_t> bytes = signedBytes;
        bytes[8] = static_cast<uint8_t>(newer);
        bytes[9] = static_cast<uint8_t>(newer >> 8);
        writeBytes(path, bytes);
        EXPECT_EQ(openResult(path, "tulipcab"), VL_ERR_NEWER_FORMAT);
    }
}

TEST_F(SignedLicense, DamagedSignatureSectionIsRefused)
{
    LicenseContents contents;
    contents.ids = {1};
    // Encoding with no signing key and standard usage gives a payload in the signed layout without
    // real key material.
    vestlock::IssuerSigning none;
    contents.signature = vestlock::SignatureSection{};
    contents.signature->usage = vestlock::UsageFields::standard();
    uint32_t version = 0;
    const std::vector<uint8_t> good = vestlock::encodeFilePayload(none, contents, version);
    // The encoder reports format 2 through the out-parameter for a payload with a signature
    // section.
    ASSERT_EQ(version, 2u);
    LicenseContents decoded;
    ASSERT_EQ(vestlock::decodeFilePayload(2, good.data(), good.size(), decoded), VL_OK);
    EXPECT_EQ(decoded, contents);
    const auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // The usage block starts after the first byte and the 32 bytes that follow it; byte 0 is the
    // algorithm, which the first damaged case changes.
    const size_t usageAt = 1 + 32;
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"other algorithm", changed(0, 2)},
        {"usage bit of char 34", changed(usageAt + 4, 2)},
        {"number 8 a usage field", changed(usageAt + 8, 0x80)},
        {"usage bit of date 10", changed(usageAt + 8 + 4 + 1, 2)},
        {"cut inside the section", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
        {"an unsigned payload", vestlock::encodePayload(contents)},
    };
    // Each damaged payload must fail as damaged and leave the output as default-constructed
    // contents.
    for (const auto &d : damaged) {
        LicenseContents untouched;
        EXPECT_EQ(vestlock::decodeFilePayload(2, d.bytes.data(), d.bytes.size(), untouched), VL_ERR_DAMAGED) << d.name;
        EXPECT_EQ(untouched, LicenseContents{}) << d.name;
    }
}

TEST_F(SignedLicense, AttachedKeySignsEverySaveAndGoesThroughTransactionsAndRekeys)
{
    const std::string otherKeyPath = folder.file("other.key");
    OpenKey other(otherKeyPath);
    OpenHandle handle(path);
    // Another key signs these values only when asked to.
    ASSERT_EQ(vl_keyattach(handle, other), VL_ERR_RESIGN);
    ASSERT_EQ(vl_keyattach2(handle, other, VL_ATTACH_RESIGN), VL_OK);
    // Attached, before any save: the handle's values carry the new key's signature.
    EXPECT_EQ(vl_verify(handle, otherPublicKey.c_str()), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // Once attached, every save is signed with the other key, which verifyFile confirms after each
    // one.
    EXPECT_EQ(vl_setvarchar(handle, 1, "Issuer Changed It"), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey), VL_OK);
    EXPECT_EQ(vl_copydelete(handle, 22), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey), VL_OK);

    // Rollback and failed commits leave the key attached; detaching waits for the transaction.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    EXPECT_EQ(vl_setvarnum(handle, 1, 1), VL_OK);
    // The key cannot be detached during a transaction, and after the rollback it is still attached
    // for the next one.
    EXPECT_EQ(vl_keydetach(handle), VL_ERR_TRANSACTION);
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    EXPECT_EQ(vl_sign(handle), VL_ERR_TRANSACTION);
    EXPECT_EQ(vl_setvarnum(handle, 1, 2), VL_OK);
    ASSERT_EQ(vl_commit(handle), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey), VL_OK);
    // A fresh handle reads 2, the committed value, not the rolled-back 1.
    EXPECT_EQ(readNum(OpenHandle(path), 1), 2);

    ASSERT_EQ(vl_lfrekey(handle, "rekeyed", VL_KDF_MIN), VL_OK);
    // Num 3 is a covered field; the write succeeds because the key is still attached after the
    // rekey.
    ASSERT_EQ(vl_setvarnum(handle, 3, 3), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey, "rekeyed"), VL_OK);

    // Detached, the handle keeps the signature and is a keyless handle.
    ASSERT_EQ(vl_keydetach(handle), VL_OK);
    EXPECT_EQ(vl_keydetach(handle), VL_ERR_NO_KEY);
    EXPECT_EQ(vl_sign(handle), VL_ERR_NO_KEY);
    EXPECT_EQ(vl_keyusage(handle, VL_FIELD_NUM, 1, 1), VL_ERR_NO_KEY);
    // After detaching, num 3 is refused as a covered field while num 4, a usage field, is written.
    EXPECT_EQ(vl_setvarnum(handle, 3, 4), VL_ERR_ISSUER_FIELD);
    EXPECT_EQ(vl_setvarnum(handle, 4, 4), VL_OK);
    EXPECT_EQ(vl_verify(handle, otherPublicKey.c_str()), VL_OK);
    EXPECT_EQ(verifyFile(path, otherPublicKey, "rekeyed"), VL_OK);
}

TEST_F(SignedLicense, KeyHandlesAreTheirOwnAndAKeyClosedWhileAttachedStillSigns)
{
    int32_t opened = 0;
    ASSERT_EQ(vl_keyopen(folder.file("issuer.key").c_str(), kKeyPassphrase, &opened), VL_OK);
    // Key handles are negative, which keeps them apart from license handles; mixing the two kinds
    // gives VL_ERR_HANDLE.
    EXPECT_LT(opened, 0);
    OpenHandle handle(path);
    char buffer[VL_PUBLIC_KEY_SIZE] = "untouched";
    EXPECT_EQ(vl_keypublic(handle, buffer), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keyid(handle, buffer), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keyattach(handle, handle), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keyattach(opened, opened), VL_ERR_HANDLE);
    EXPECT_EQ(vl_setvarnum(opened, 1, 1), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keypublic(opened, nullptr), VL_ERR_ARGUMENT);
    // No failing call touched the buffer.
    EXPECT_STREQ(buffer, "untouched");

    ASSERT_EQ(vl_keyattach(handle, opened), VL_OK);
    // The key handle is closed, yet the attached license handle still signs the next save.
    ASSERT_EQ(vl_keyclose(opened), VL_OK);
    EXPECT_EQ(vl_keyclose(opened), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keypublic(opened, buffer), VL_ERR_HANDLE);
    EXPECT_EQ(vl_setvarnum(handle, 1, 77), VL_OK);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // A fresh handle confirms the signed save held 77.
    EXPECT_EQ(readNum(OpenHandle(path), 1), 77);
}

} // namespace
