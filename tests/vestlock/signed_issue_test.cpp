// What a signature names besides the values: the product (told apart when a license is sealed
// again under another product's password), the serial (kept while the same key signs again, new
// otherwise) and the signing time; the order of vl_verifyproduct's answers; 1.2 signatures, which
// name none of these; when attaching a key must be asked to re-sign; and the format 3 payload's
// strict, canonical reading.
#include "save_faults.h"
#include "signing_fixture.h"

#include "vestlock/computer_code.h"
#include "vestlock/license_contents.h"
#include "vestlock/license_signature.h"
#include "vestlock/payload_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using vestlock::ComputerCode;
using vestlock::LicenseContents;

// The product the fixture signs for; products are compared byte for byte, with case.
const char *const kProduct = "Quill Pro";

// The text of a computer code of id whose binding is filled with fill.
std::string codeText(int32_t id, uint8_t fill)
{
    ComputerCode code;
    code.id = id;
    code.binding.fill(fill);
    // writeComputerCodeText fills a buffer of VL_COMPUTER_CODE_SIZE, and the string takes it up to
    // its first NUL.
    char text[VL_COMPUTER_CODE_SIZE];
    vestlock::writeComputerCodeText(code, text);
    return text;
}

// A license with values, two computer IDs and a code for one of them, signed by the issuer key
// for kProduct.
class IssuedLicense : public ::testing::Test {
protected:
    // Both keys are created and opened before the license; the key is attached and the product
    // chosen before the transaction, so the single commit writes a signature naming kProduct.
    void SetUp() override
    {
        publicKey = createKey(folder.file("issuer.key"));
        otherPublicKey = createKey(folder.file("other.key"));
        key = std::make_unique<OpenKey>(folder.file("issuer.key"));
        otherKey = std::make_unique<OpenKey>(folder.file("other.key"));
        path = createLicense(folder);
        OpenHandle handle(path);
        ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        ASSERT_EQ(vl_keyproduct(handle, kProduct), VL_OK);
        ASSERT_EQ(vl_begin(handle), VL_OK);
        ASSERT_EQ(vl_setvarchar(handle, 1, "Licensed Company"), VL_OK);
        ASSERT_EQ(vl_setvarnum(handle, 3, 25), VL_OK);
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 11), VL_OK);
        ASSERT_EQ(vl_codeadd(handle, codeText(22, 0xa5).c_str()), VL_OK);
        ASSERT_EQ(vl_commit(handle), VL_OK);
        // Serial and file bytes are kept after the commit so tests can compare serials and restore
        // the signed file with writeBytes.
        serial = serialOf(handle);
        signedBytes = readBytes(path);
    }

    // A handle without a key on the file, as a protected program opens it.
    int32_t verifyProduct(const std::string &withKey, const char *product, const char *password = "tulipcab")
    {
        // Opened under password with no key attached, so the answer rests on the signature stored
        // in the file.
        OpenHandle handle(path, password);
        return vl_verifyproduct(handle, withKey.c_str(), product);
    }

    TempFolder folder;
    std::string publicKey;
    std::string otherPublicKey;
    std::unique_ptr<OpenKey> key;
    std::unique_ptr<OpenKey> otherKey;
    std::string path;
    std::string serial;
    std::vector<uint8_t> signedBytes;
};

TEST_F(IssuedLicense, ProductIsSignedAndASealUnderAnotherProductsPasswordIsToldApart)
{
    // Format 3 because the signature names a product, serial and time.
    EXPECT_EQ(formatVersion(path), 3u);
    {
        OpenHandle handle(path);
        char product[VL_CHAR_MAX + 1] = "";
        ASSERT_EQ(vl_signedproduct(handle, product), VL_OK);
        EXPECT_STREQ(product, kProduct);
    }
    EXPECT_EQ(verifyProduct(publicKey, kProduct), VL_OK);
    // A different product, a prefix of the signed one and a case change are all refused alike:
    // only the exact signed name passes.
    EXPECT_EQ(verifyProduct(publicKey, "Quill Lite"), VL_ERR_OTHER_PRODUCT);
    EXPECT_EQ(verifyProduct(publicKey, "Quill Pr"), VL_ERR_OTHER_PRODUCT);
    EXPECT_EQ(verifyProduct(publicKey, "quill pro"), VL_ERR_OTHER_PRODUCT);

    // Someone who knows both products' passwords moves the license under the cheaper product's.
    resealUnder(path, "tulipcab", "lite password");
    // The reseal leaves the key and the signed values intact, so plain verification still passes
    // under the other password.
    EXPECT_EQ(verifyFile(path, publicKey, "lite password"), VL_OK) << "the key and the values are as signed";
    // The signature still names kProduct, so the license answers for it and not for the product
    // whose password now seals it.
    EXPECT_EQ(verifyProduct(publicKey, "Quill Lite", "lite password"), VL_ERR_OTHER_PRODUCT);
    EXPECT_EQ(verifyProduct(publicKey, kProduct, "lite password"), VL_OK);
}

TEST_F(IssuedLicense, EveryChangeOfWhatTheSignatureNamesIsCaught)
{
    const struct {
        const char *name;
        std::function<void(LicenseContents &)> apply;
    } changes[] = {
        {"product byte flipped", [](LicenseContents &c) { c.signature->issue->product[0] ^= 1; }},
        {"product renamed", [](LicenseContents &c) { c.signature->issue->product = "Quill Lite"; }},
        {"product cut", [](LicenseContents &c) { c.signature->issue->product.pop_back(); }},
        {"product dropped", [](LicenseContents &c) { c.signature->issue->product.clear(); }},
        {"serial", [](LicenseContents &c) { ++c.signature->issue->serial; }},
        {"signing time", [](LicenseContents &c) { c.signature->issue->signedAt += 86400; }},
        {"code binding", [](LicenseContents &c) { c.codes[0].binding[15] ^= 1; }},
        {"code moved to the other ID", [](LicenseContents &c) { c.codes[0].id = 11; }},
        {"code dropped", [](LicenseContents &c) { c.codes.clear(); }},
        {"code added",
         [](LicenseContents &c) {
             ComputerCode added;
             // ID 11 is listed in the license, so the added code fails only because it was not
             // signed.
             added.id = 11;
             c.codes.push_back(added);
         }},
        {"relabelled as a 1.2 signature",
         [](LicenseContents &c) {
             // Dropping both the codes and the issue makes the contents look like a 1.2 signature,
             // which must still be caught.
             c.codes.clear();
             c.signature->issue.reset();
         }},
    };
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        // Each change starts from the signed bytes, so changes never pile up.
        writeBytes(path, signedBytes);
        resealChanged(path, "tulipcab", change.apply);
        EXPECT_EQ(verifyFile(path, publicKey), VL_ERR_CHANGED_AFTER_SIGNING);
        // With the issuer key the change is reported; with the other key the key mismatch is
        // reported first, before integrity.
        EXPECT_EQ(verifyProduct(publicKey, kProduct), VL_ERR_CHANGED_AFTER_SIGNING);
        EXPECT_EQ(verifyProduct(otherPublicKey, kProduct), VL_ERR_OTHER_KEY);
    }
    writeBytes(path, signedBytes);
    // An empty change: resealing alone keeps the signature valid, so each failure above comes from
    // its own change.
    resealChanged(path, "tulipcab", [](LicenseContents &) {});
    EXPECT_EQ(verifyProduct(publicKey, kProduct), VL_OK);
}

TEST_F(IssuedLicense, VerifyProductAnswersKeyThenIntegrityThenProduct)
{
    const std::string unsignedPath = createLicense(folder, "unsigned.lf");
    const std::string noProductPath = createLicense(folder, "no-product.lf");
    {
        // Signed without choosing a product, so the signature names none.
        OpenHandle handle(noProductPath);
        ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        ASSERT_EQ(vl_sign(handle), VL_OK);
    }
    const std::string changedPath = folder.file("changed.lf");
    writeBytes(changedPath, signedBytes);
    // nums[2] is number 3, changed after signing.
    resealChanged(changedPath, "tulipcab", [](LicenseContents &c) { ++c.nums[2]; });
    // VL_CHAR_MAX + 1 bytes, one longer than any product a signature can name.
    const std::string tooLong(VL_CHAR_MAX + 1, 'Q');

    // Read top to bottom, the cases give the order of checks: arguments, the key's form, whether
    // signed, which key signed, integrity, then product.
    const struct {
        const char *name;
        const std::string &file;
        std::string key;
        const char *product;
        int32_t expected;
    } cases[] = {
        {"as signed", path, publicKey, kProduct, VL_OK},
        {"no product asked", path, publicKey, "", VL_ERR_ARGUMENT},
        {"NULL product", path, publicKey, nullptr, VL_ERR_ARGUMENT},
        {"malformed key", path, publicKey.substr(1), kProduct, VL_ERR_MALFORMED_KEY},
        {"unsigned", unsignedPath, publicKey, kProduct, VL_ERR_NOT_SIGNED},
        {"other key, other product", path, otherPublicKey, "Quill Lite", VL_ERR_OTHER_KEY},
        {"changed, other product", changedPath, publicKey, "Quill Lite", VL_ERR_CHANGED_AFTER_SIGNING},
        {"changed, its product", changedPath, publicKey, kProduct, VL_ERR_CHANGED_AFTER_SIGNING},
        {"signed for no product", noProductPath, publicKey, kProduct, VL_ERR_OTHER_PRODUCT},
        {"a product longer than any", path, publicKey, tooLong.c_str(), VL_ERR_OTHER_PRODUCT},
    };
    for (const auto &c : cases) {
        OpenHandle handle(c.file);
        EXPECT_EQ(vl_verifyproduct(handle, c.key.c_str(), c.product), c.expected) << c.name;
    }
    // 12345 names no open handle.
    EXPECT_EQ(vl_verifyproduct(12345, publicKey.c_str(), kProduct), VL_ERR_HANDLE);
}

TEST_F(IssuedLicense, ProductIsChosenWithAKeyOutsideTransactions)
{
    OpenHandle handle(path);
    const std::string longest(VL_CHAR_MAX, 'P');
    const std::string tooLong = longest + "P";
    const struct {
        const char *name;
        const char *product;
        int32_t expected;
    } refused[] = {
        {"NULL", nullptr, VL_ERR_ARGUMENT},
        {"empty", "", VL_ERR_ARGUMENT},
        {"51 bytes", tooLong.c_str(), VL_ERR_TOO_LONG},
        {"without a key", "Quill Lite", VL_ERR_NO_KEY},
    };
    for (const auto &c : refused)
        EXPECT_EQ(vl_keyproduct(handle, c.product), c.expected) << c.name;
    EXPECT_EQ(vl_keyproduct(12345, kProduct), VL_ERR_HANDLE);

    ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
    char product[VL_CHAR_MAX + 1] = "";
    ASSERT_EQ(vl_signedproduct(handle, product), VL_OK);
    // Attached again to the license it signed, the key takes up the product that license names.
    EXPECT_STREQ(product, kProduct) << "attached again, the key keeps the product it signed for";
    // Not part of a transaction: a rollback keeps the choice.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_keyproduct(handle, longest.c_str()), VL_OK);
    // The product choice sits outside the transaction, so the rollback leaves the longest product
    // chosen.
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    ASSERT_EQ(vl_signedproduct(handle, product), VL_OK);
    EXPECT_EQ(product, longest);
    // The handle answers for the product it now holds, while a fresh handle on the file still sees
    // kProduct until vl_sign saves.
    EXPECT_EQ(vl_verifyproduct(handle, publicKey.c_str(), longest.c_str()), VL_OK);
    EXPECT_EQ(verifyProduct(publicKey, kProduct), VL_OK) << "nothing saved yet";
    ASSERT_EQ(vl_sign(handle), VL_OK);
    EXPECT_EQ(verifyProduct(publicKey, longest.c_str()), VL_OK);
    EXPECT_EQ(vl_signedproduct(handle, nullptr), VL_ERR_ARGUMENT);

    // Another key starts with its key file's default product, here none.
    ASSERT_EQ(vl_keyattach2(handle, *otherKey, VL_ATTACH_RESIGN), VL_OK);
    ASSERT_EQ(vl_signedproduct(handle, product), VL_OK);
    EXPECT_STREQ(product, "");

    OpenHandle unsignedHandle(createLicense(folder, "unsigned.lf"));
    char untouched[VL_CHAR_MAX + 1] = "untouched";
    // On NOT_SIGNED the output buffer is left untouched.
    EXPECT_EQ(vl_signedproduct(unsignedHandle, untouched), VL_ERR_NOT_SIGNED);
    EXPECT_STREQ(untouched, "untouched");
}

// A key file's default product is what a key signs for where the license names none of its own;
// a license it signed already keeps the product it names.
TEST_F(IssuedLicense, KeyFileDefaultProductAppliesOnlyWhereTheLicenseNamesNone)
{
    const std::string defaultKeyFile = folder.file("default.key");
    char defaultPublic[VL_PUBLIC_KEY_SIZE];
    // Creates a key file whose default product is "Quill Lite" and writes its public key into
    // defaultPublic.
    ASSERT_EQ(vl_keycreate2(defaultKeyFile.c_str(), kKeyPassphrase, VL_KDF_MIN, "Quill Lite", defaultPublic), VL_OK);
    OpenKey defaultKey(defaultKeyFile);
    char product[VL_CHAR_MAX + 1] = "";

    OpenHandle fresh(createLicense(folder, "fresh.lf"));
    ASSERT_EQ(vl_keyattach(fresh, defaultKey), VL_OK);
    // The fresh license names no product, so signing takes the key file's default.
    ASSERT_EQ(vl_sign(fresh), VL_OK);
    ASSERT_EQ(vl_signedproduct(fresh, product), VL_OK);
    EXPECT_STREQ(product, "Quill Lite");
    EXPECT_EQ(vl_verifyproduct(fresh, defaultPublic, "Quill Lite"), VL_OK);

    // Signed by this key for another product: attached again, it keeps that product.
    ASSERT_EQ(vl_keyproduct(fresh, kProduct), VL_OK);
    ASSERT_EQ(vl_sign(fresh), VL_OK);
    OpenHandle again(folder.file("fresh.lf"));
    // The file was last signed by this key for kProduct, so attaching again keeps that product,
    // not the default.
    ASSERT_EQ(vl_keyattach(again, defaultKey), VL_OK);
    ASSERT_EQ(vl_signedproduct(again, product), VL_OK);
    EXPECT_STREQ(product, kProduct);

    // Re-signing another key's license takes the key file's default.
    OpenHandle other(path);
    // The fixture's license was signed by another key; re-signing it takes this key file's
    // default.
    ASSERT_EQ(vl_keyattach2(other, defaultKey, VL_ATTACH_RESIGN), VL_OK);
    ASSERT_EQ(vl_signedproduct(other, product), VL_OK);
    EXPECT_STREQ(product, "Quill Lite");
}

TEST_F(IssuedLicense, SerialIsKeptWhileTheSameKeySignsAgainAndNewOtherwise)
{
    // Four groups of four uppercase hexadecimal digits joined by hyphens.
    EXPECT_TRUE(std::regex_match(serial, std::regex("[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}"))) << serial;
    // insert(...).second is true only for a serial not seen before, so each insert below checks
    // the serial is new.
    std::set<std::string> serials = {serial};
    OpenHandle handle(path);
    EXPECT_EQ(serialOf(handle), serial);
    // A renewal: the same key signs changed values.
    ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
    EXPECT_EQ(serialOf(handle), serial);
    ASSERT_EQ(vl_setvarnum(handle, 3, 50), VL_OK);
    // The save with the key attached re-signs the changed value under the same serial.
    EXPECT_EQ(serialOf(OpenHandle(path)), serial);
    ASSERT_EQ(vl_keydetach(handle), VL_OK);
    ASSERT_EQ(vl_keyattach2(handle, *key, VL_ATTACH_RESIGN), VL_OK);
    ASSERT_EQ(vl_sign(handle), VL_OK);
    EXPECT_EQ(serialOf(OpenHandle(path)), serial) << "the flag changes nothing where the signature holds";

    // Another key, and then the first key again over the other's signature: a new serial each time.
    ASSERT_EQ(vl_keyattach2(handle, *otherKey, VL_ATTACH_RESIGN), VL_OK);
    ASSERT_EQ(vl_sign(handle), VL_OK);
    const std::string byOther = serialOf(OpenHandle(path));
    EXPECT_TRUE(serials.insert(byOther).second) << byOther;
    ASSERT_EQ(vl_keyattach2(handle, *key, VL_ATTACH_RESIGN), VL_OK);
    // Read from the handle right after attaching: the new serial is given at attach time, before
    // any save.
    EXPECT_TRUE(serials.insert(serialOf(handle)).second);

    // New licenses, also one made from this signed handle, get serials of their own.
    for (const bool fromHandle : {true, false}) {
        const std::string name = fromHandle ? "from.lf" : "new.lf";
        int32_t made = 0;
        // A license made from a signed handle starts unsigned, just like one made from nothing.
        ASSERT_EQ(fromHandle ? vl_lfnewfrom(handle, folder.file(name).c_str(), &made)
                             : vl_lfnew(folder.file(name).c_str(), "tulipcab", VL_KDF_MIN, &made),
                  VL_OK);
        EXPECT_EQ(vl_signedissue(made, nullptr, nullptr), VL_ERR_NOT_SIGNED);
        ASSERT_EQ(vl_keyattach(made, *key), VL_OK);
        ASSERT_EQ(vl_sign(made), VL_OK);
        EXPECT_TRUE(serials.insert(serialOf(made)).second) << name;
        vl_lfclose(made);
    }
}

TEST_F(IssuedLicense, SigningTimeIsThatOfEachSaveThatSigns)
{
    // Signing times are compared with std::time, counted in whole seconds.
    const auto now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    OpenHandle handle(path);
    const int64_t first = signedAtOf(handle);
    // A keyless save of a usage field keeps the signature and its time.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    // Number 2 is a usage field, which a keyless handle may change without re-signing.
    ASSERT_EQ(vl_setvarnum(handle, 2, 9), VL_OK);
    EXPECT_EQ(signedAtOf(OpenHandle(path)), first);

    ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
    EXPECT_EQ(signedAtOf(handle), first) << "attached, before any save";
    const int64_t before = now();
    ASSERT_EQ(vl_setvarnum(handle, 3, 26), VL_OK);
    const int64_t renewed = signedAtOf(OpenHandle(path));
    EXPECT_GT(renewed, first);
    // The renewed time lies between the clock just before the save and just after it.
    EXPECT_GE(renewed, before);
    EXPECT_LE(renewed, now());
    EXPECT_EQ(signedAtOf(handle), renewed);

    // A signed save that fails leaves the handle with the time of the save before it.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        // The rename fails every time, so the signed save fails and nothing replaces the file.
        SaveFaults faults(SaveStep::Rename, SaveFaults::Mode::Always);
        EXPECT_NE(vl_setvarnum(handle, 3, 27), VL_OK);
    }
    // The handle still holds the previous signing time and still verifies against the file as
    // saved.
    EXPECT_EQ(signedAtOf(handle), renewed);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    // Once the faults are gone the same change saves and signs with a later time.
    ASSERT_EQ(vl_setvarnum(handle, 3, 27), VL_OK);
    EXPECT_GT(signedAtOf(OpenHandle(path)), renewed);

    int64_t untouched = -7;
    char serialUntouched[VL_SERIAL_SIZE] = "untouched";
    OpenHandle unsignedHandle(createLicense(folder, "unsigned.lf"));
    // On NOT_SIGNED neither output is written.
    EXPECT_EQ(vl_signedissue(unsignedHandle, serialUntouched, &untouched), VL_ERR_NOT_SIGNED);
    EXPECT_EQ(untouched, -7);
    EXPECT_STREQ(serialUntouched, "untouched");
}

// ---- 1.2 signatures ----------------------------------------------------------------------------

TEST_F(IssuedLicense, EarlierSignatureVerifiesAsBeforeAndNamesNothing)
{
    const std::string earlier = createLicense(folder, "earlier.lf");
    {
        OpenHandle handle(earlier);
        ASSERT_EQ(vl_setvarnum(handle, 3, 25), VL_OK);
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 11), VL_OK);
    }
    // The license is re-signed as the 1.2 format writes it, leaving a format 2 file with no
    // product, serial or time.
    signAsEarlierLibrary(earlier, "tulipcab", folder.file("issuer.key"));
    ASSERT_EQ(formatVersion(earlier), 2u);
    EXPECT_EQ(verifyFile(earlier, publicKey), VL_OK);
    EXPECT_EQ(verifyFile(earlier, otherPublicKey), VL_ERR_OTHER_KEY);
    {
        OpenHandle handle(earlier);
        // With the right key the answer is that the signature is too early to name a product; with
        // another key, the key mismatch comes first.
        EXPECT_EQ(vl_verifyproduct(handle, publicKey.c_str(), kProduct), VL_ERR_EARLIER_VERSION);
        EXPECT_EQ(vl_verifyproduct(handle, otherPublicKey.c_str(), kProduct), VL_ERR_OTHER_KEY);
        char product[VL_CHAR_MAX + 1] = "untouched";
        char serialText[VL_SERIAL_SIZE] = "untouched";
        int64_t signedAt = -7;
        EXPECT_EQ(vl_signedproduct(handle, product), VL_ERR_EARLIER_VERSION);
        EXPECT_EQ(vl_signedissue(handle, serialText, &signedAt), VL_ERR_EARLIER_VERSION);
        EXPECT_STREQ(product, "untouched");
        EXPECT_STREQ(serialText, "untouched");
        EXPECT_EQ(signedAt, -7);
        char id[VL_KEY_ID_SIZE] = "";
        ASSERT_EQ(vl_signerid(handle, id), VL_OK);
        // The signer's ID is kept even in a 1.2 signature.
        EXPECT_EQ(id, key->id());

        // Without the key: usage fields change and the file stays a 1.2 file; issuer's fields and
        // computer codes are refused.
        ASSERT_EQ(vl_setvarnum(handle, 4, 3), VL_OK);
        EXPECT_EQ(formatVersion(earlier), 2u);
        EXPECT_EQ(verifyFile(earlier, publicKey), VL_OK);
        // Number 3 was signed, so a keyless handle may not change it or add a computer code.
        EXPECT_EQ(vl_setvarnum(handle, 3, 26), VL_ERR_ISSUER_FIELD);
        EXPECT_EQ(vl_codeadd(handle, codeText(11, 1).c_str()), VL_ERR_ISSUER_FIELD);
        int32_t codes = -1;
        ASSERT_EQ(vl_codecount(handle, &codes), VL_OK);
        EXPECT_EQ(codes, 0);

        // Its own key renews it as a 1.3 signature, with a serial and the key's product.
        EXPECT_EQ(vl_keyattach(handle, *otherKey), VL_ERR_RESIGN);
        ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        // Attaching the 1.2 signer gives the handle a serial of its own, different from the
        // fixture license's.
        const std::string renewed = serialOf(handle);
        EXPECT_NE(renewed, serial);
        ASSERT_EQ(vl_keyproduct(handle, kProduct), VL_OK);
        ASSERT_EQ(vl_sign(handle), VL_OK);
        // The first signing save writes format 3 under the serial given at attach time.
        EXPECT_EQ(formatVersion(earlier), 3u);
        EXPECT_EQ(serialOf(OpenHandle(earlier)), renewed);
    }
    OpenHandle renewed(earlier);
    EXPECT_EQ(vl_verifyproduct(renewed, publicKey.c_str(), kProduct), VL_OK);
    EXPECT_EQ(readNum(renewed, 4), 3);
}

// ---- Attaching ---------------------------------------------------------------------------------

TEST_F(IssuedLicense, AttachingToValuesTheKeyDidNotSignMustBeAskedFor)
{
    // Each license gets number 3 set to 25 before prepare signs or changes it.
    const auto license = [&](const std::string &name, const std::function<void(const std::string &)> &prepare) {
        const std::string file = createLicense(folder, name);
        {
            OpenHandle handle(file);
            EXPECT_EQ(vl_setvarnum(handle, 3, 25), VL_OK);
        }
        prepare(file);
        return file;
    };
    const auto signedBy = [&](int32_t signer) {
        // signer is captured by value so each returned lambda keeps its own key.
        return [&, signer](const std::string &file) {
            OpenHandle handle(file);
            ASSERT_EQ(vl_keyattach(handle, signer), VL_OK);
            ASSERT_EQ(vl_sign(handle), VL_OK);
        };
    };
    const auto changed = [&](const std::function<void(const std::string &)> &sign) {
        return [&, sign](const std::string &file) {
            sign(file);
            // The reseal raises number 3 after signing, so the stored signature no longer matches
            // the values.
            resealChanged(file, "tulipcab", [](LicenseContents &c) { ++c.nums[2]; });
        };
    };
    const auto earlierBy = [&](const std::string &keyFile) {
        return [&, keyFile](const std::string &file) { signAsEarlierLibrary(file, "tulipcab", keyFile); };
    };
    const struct {
        const char *name;
        std::string file;
        // Refused exactly when the file holds a signature this key did not make, or one broken
        // after signing.
        bool refused;
    } cases[] = {
        {"unsigned", license("unsigned.lf", [](const std::string &) {}), false},
        {"signed by the key", license("own.lf", signedBy(*key)), false},
        {"signed by another key", license("other.lf", signedBy(*otherKey)), true},
        {"changed after signing", license("changed.lf", changed(signedBy(*key))), true},
        {"1.2, by the key", license("earlier-own.lf", earlierBy(folder.file("issuer.key"))), false},
        {"1.2, by another key", license("earlier-other.lf", earlierBy(folder.file("other.key"))), true},
        {"1.2, changed after signing", license("earlier-changed.lf", changed(earlierBy(folder.file("issuer.key")))),
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        OpenHandle handle(c.file);
        // State taken before the attach, to show a refused attach changes nothing.
        const std::vector<uint8_t> before = readBytes(c.file);
        char heldSerial[VL_SERIAL_SIZE] = "";
        const int32_t heldIssue = vl_signedissue(handle, heldSerial, nullptr);
        char heldSigner[VL_KEY_ID_SIZE] = "";
        const int32_t heldSignerResult = vl_signerid(handle, heldSigner);
        const int32_t attached = vl_keyattach(handle, *key);
        EXPECT_EQ(attached, c.refused ? VL_ERR_RESIGN : VL_OK);
        if (c.refused) {
            // Nothing changed: the handle is still without a key, bound by the signature it holds.
            char serialNow[VL_SERIAL_SIZE] = "";
            char signerNow[VL_KEY_ID_SIZE] = "";
            EXPECT_EQ(vl_sign(handle), VL_ERR_NO_KEY);
            EXPECT_EQ(vl_keyproduct(handle, kProduct), VL_ERR_NO_KEY);
            EXPECT_EQ(vl_setvarnum(handle, 3, 99), VL_ERR_ISSUER_FIELD);
            EXPECT_EQ(vl_signedissue(handle, serialNow, nullptr), heldIssue);
            EXPECT_STREQ(serialNow, heldSerial);
            EXPECT_EQ(vl_signerid(handle, signerNow), heldSignerResult);
            EXPECT_STREQ(signerNow, heldSigner);
            // A flag of 2 or -1 is neither plain attaching nor VL_ATTACH_RESIGN and is refused as
            // an argument.
            EXPECT_EQ(vl_keyattach2(handle, *key, 2), VL_ERR_ARGUMENT);
            EXPECT_EQ(vl_keyattach2(handle, *key, -1), VL_ERR_ARGUMENT);
            ASSERT_EQ(vl_keyattach2(handle, *key, VL_ATTACH_RESIGN), VL_OK);
        }
        // Whether refused or accepted, attaching writes nothing to the file.
        EXPECT_EQ(readBytes(c.file), before) << "attaching saves nothing";
        ASSERT_EQ(vl_sign(handle), VL_OK);
        EXPECT_EQ(verifyFile(c.file, publicKey), VL_OK);
        // Every case is a different license from the fixture's, so its serial must differ.
        EXPECT_NE(serialOf(OpenHandle(c.file)), serial);
    }

    // A handle signing with one key is refused another, which would sign what it never signed.
    OpenHandle handle(path);
    ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
    // A handle already signing with one key refuses another without the re-sign flag.
    EXPECT_EQ(vl_keyattach(handle, *otherKey), VL_ERR_RESIGN);
    EXPECT_EQ(vl_verify(handle, publicKey.c_str()), VL_OK);
    // Attaching the same key again is accepted and keeps the serial.
    EXPECT_EQ(vl_keyattach(handle, *key), VL_OK);
    EXPECT_EQ(serialOf(handle), serial);
    // Unknown handles are refused whether they stand for the key or for the license.
    EXPECT_EQ(vl_keyattach2(handle, 12345, VL_ATTACH_RESIGN), VL_ERR_HANDLE);
    EXPECT_EQ(vl_keyattach2(12345, *key, VL_ATTACH_RESIGN), VL_ERR_HANDLE);
}

// ---- Format 3 ----------------------------------------------------------------------------------

// The payload of contents as a save writes it, and its format version.
std::vector<uint8_t> encoded(const LicenseContents &contents, uint32_t &version)
{
    // The encoder sets version to 3 when the signature names an issue or there are codes, 2 for a
    // signature without an issue, and 1 for neither.
    return vestlock::encodeFilePayload(vestlock::IssuerSigning{}, contents, version);
}

TEST(BindingFormat, MalformedSectionsAreDamagedAndWellFormedOnesWriteBackTheSameBytes)
{
    LicenseContents contents;
    contents.chars[0] = "Company";
    contents.ids = {7, 8, 7};
    ComputerCode code;
    code.id = 8;
    code.binding.fill(0x3c);
    contents.codes = {code};
    contents.signature = vestlock::SignatureSection{};
    contents.signature->publicKey.fill(0x11);
    contents.signature->usage = vestlock::UsageFields::standard();
    contents.signature->issue = vestlock::SignedIssue{"Quill", 0x0102030405060708, -5};
    contents.signature->signature.fill(0x22);
    uint32_t version = 0;
    const std::vector<uint8_t> good = encoded(contents, version);
    ASSERT_EQ(version, 3u);

    // Where things are: flags, count, the code (ID, binding), the section.
    const size_t countAt = 1, codeAt = 5, sectionAt = codeAt + 20;
    // usageAt = 25 + 1 + 32 = 58 and productAt = 58 + 16 = 74, where the product's length byte
    // stands.
    const size_t usageAt = sectionAt + 1 + 32, productAt = usageAt + 16;
    // After the length byte come the 5 bytes of "Quill", 8 of serial, 8 of time and 64 of
    // signature: 74 + 86 = 160.
    const size_t payloadAt = productAt + 1 + 5 + 8 + 8 + 64;
    const auto changed = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    const auto inserted = [&](size_t at, std::vector<uint8_t> extra) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), extra.begin(), extra.end());
        return bytes;
    };
    // The code record, bytes 5 to 24, copied right after itself with the count raised to 2.
    std::vector<uint8_t> duplicated =
        inserted(codeAt, std::vector<uint8_t>(good.begin() + codeAt, good.begin() + sectionAt));
    duplicated[countAt] = 2;
    // 46 bytes added to the 5 of "Quill" make 51, and the length byte is set to match.
    std::vector<uint8_t> longProduct = inserted(productAt + 1, std::vector<uint8_t>(46, 'x'));
    longProduct[productAt] = 51;
    LicenseContents plain;
    plain.ids = {1};
    std::vector<uint8_t> unsignedNoCodes = encoded(plain, version);
    ASSERT_EQ(version, 1u);
    // A version 1 payload with 5 zero bytes in front: flag 0 and count 0, so neither signed nor
    // holding codes.
    unsignedNoCodes.insert(unsignedNoCodes.begin(), {0, 0, 0, 0, 0});
    // Unsigned with its code, then the flag says signed: the values are read as a section.
    LicenseContents unsignedWithCode = contents;
    unsignedWithCode.signature.reset();
    std::vector<uint8_t> flaggedUnsigned = encoded(unsignedWithCode, version);
    // The signed flag is set on an unsigned payload, so what follows the codes is read as a
    // section.
    flaggedUnsigned[0] = 1;

    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
    } damaged[] = {
        {"unknown flag bit", changed(0, 3)},
        {"flag bit 7", changed(0, 0x81)},
        {"neither signed nor holding codes", unsignedNoCodes},
        {"code count beyond the bytes", changed(countAt, 200)},
        {"a code whose ID is not listed", changed(codeAt, 9)},
        {"the same code twice", duplicated},
        {"other algorithm", changed(sectionAt, 2)},
        {"usage bit of char 34", changed(usageAt + 4, 2)},
        {"number 8 a usage field", changed(usageAt + 8, 0x80)},
        {"product of 51 bytes", longProduct},
        {"NUL in the product", changed(productAt + 3, 0)},
        {"product length 255", changed(productAt, 255)},
        {"signed flag without a section", flaggedUnsigned},
        {"trailing byte", inserted(good.size(), {0})},
        {"cut inside the codes", std::vector<uint8_t>(good.begin(), good.begin() + codeAt + 10)},
        {"cut inside the section", std::vector<uint8_t>(good.begin(), good.begin() + productAt + 3)},
        {"cut inside the values", std::vector<uint8_t>(good.begin(), good.begin() + payloadAt + 10)},
        {"empty", {}},
    };
    for (const auto &d : damaged) {
        LicenseContents untouched;
        EXPECT_EQ(vestlock::decodeFilePayload(3, d.bytes.data(), d.bytes.size(), untouched), VL_ERR_DAMAGED) << d.name;
        // A damaged payload leaves the output as default-constructed: nothing is filled in
        // partially.
        EXPECT_EQ(untouched, LicenseContents{}) << d.name;
    }

    // Well-formed: signed with codes, signed without, unsigned with codes, a product of 50 bytes;
    // each decodes to its contents and writes back its very bytes.
    LicenseContents signedNoCodes = contents;
    signedNoCodes.codes.clear();
    LicenseContents longestProduct = contents;
    // The longest product, VL_CHAR_MAX bytes each 0xff.
    longestProduct.signature->issue->product.assign(VL_CHAR_MAX, '\xff');
    for (const LicenseContents *wellFormed : {&contents, &signedNoCodes, &unsignedWithCode, &longestProduct}) {
        const std::vector<uint8_t> bytes = encoded(*wellFormed, version);
        ASSERT_EQ(version, 3u);
        LicenseContents decoded;
        ASSERT_EQ(vestlock::decodeFilePayload(3, bytes.data(), bytes.size(), decoded), VL_OK);
        EXPECT_EQ(decoded, *wellFormed);
        // Encoding the decoded contents gives the same bytes, so each well-formed payload has one
        // reading and one writing.
        EXPECT_EQ(encoded(decoded, version), bytes);
    }
    // A format 2 file read as format 3, and the other way round, is damaged.
    LicenseContents earlier = signedNoCodes;
    earlier.signature->issue.reset();
    const std::vector<uint8_t> format2 = encoded(earlier, version);
    ASSERT_EQ(version, 2u);
    LicenseContents untouched;
    // The versions 2 and 4 given to the decoder are not the version of these bytes, and both are
    // refused as damaged.
    EXPECT_EQ(vestlock::decodeFilePayload(3, format2.data(), format2.size(), untouched), VL_ERR_DAMAGED);
    EXPECT_EQ(vestlock::decodeFilePayload(2, good.data(), good.size(), untouched), VL_ERR_DAMAGED);
    EXPECT_EQ(vestlock::decodeFilePayload(4, good.data(), good.size(), untouched), VL_ERR_DAMAGED);
}

} // namespace
