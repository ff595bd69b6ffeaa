/*
 * Test helpers that wrap the vestlock C API and its internal classes. They create and open issuer
 * keys, and re-seal a license's decrypted values to act as a password holder who changes a file
 * without the issuer key. They also write a signature by hand and read back a file's serial,
 * signing time, format version and verification result. Failures are reported through gtest
 * checks, not return codes, so callers of the void ASSERT helpers need ASSERT_NO_FATAL_FAILURE to
 * stop. resealUnder and signAsEarlierLibrary share the steps of reading the file, parsing the
 * header, deriving the key and opening it through readLicense.
 */
#include "signing_fixture.h"

#include "vestlock/file_header.h"
#include "vestlock/issuer_key.h"
#include "vestlock/license_key.h"
#include "vestlock/license_signature.h"

#include <sodium.h>

#include <gtest/gtest.h>

std::string createKey(const std::string &path, const char *passphrase)
{
    // Zero-initialised, so the result is an empty string if vl_keycreate writes nothing; the
    // failure is only an EXPECT, so the test goes on.
    char text[VL_PUBLIC_KEY_SIZE] = "";
    EXPECT_EQ(vl_keycreate(path.c_str(), passphrase, VL_KDF_MIN, text), VL_OK) << path;
    return text;
}

// A failed open is only an EXPECT, so the object still exists and key_ keeps whatever vl_keyopen
// left in it, starting from 0.
OpenKey::OpenKey(const std::string &path, const char *passphrase)
{
    EXPECT_EQ(vl_keyopen(path.c_str(), passphrase, &key_), VL_OK) << path;
}

OpenKey::~OpenKey()
{
    // The result is ignored, so a key closed earlier by the test does not fail the destructor.
    vl_keyclose(key_);
}

std::string OpenKey::publicKey() const
{
    char text[VL_PUBLIC_KEY_SIZE] = "";
    EXPECT_EQ(vl_keypublic(key_, text), VL_OK);
    return text;
}

std::string OpenKey::id() const
{
    char text[VL_KEY_ID_SIZE] = "";
    EXPECT_EQ(vl_keyid(key_, text), VL_OK);
    return text;
}

// Keeping the parsed header and the derived key keeps the salt and key derivation unchanged, and
// the decrypted signature section is sealed back untouched. Any change therefore leaves a
// signature over the old values. An ASSERT here returns only from this function.
void resealChanged(const std::string &path, const char *password,
                   const std::function<void(vestlock::LicenseContents &)> &change)
{
    using namespace vestlock;
    std::vector<uint8_t> bytes = readBytes(path);
    FileHeader header;
    ASSERT_EQ(parseHeader(bytes.data(), bytes.size(), header), VL_OK);
    std::unique_ptr<LicenseKey> key;
    ASSERT_EQ(LicenseKey::derive(password, header, key), VL_OK);
    LicenseContents contents;
    ASSERT_EQ(key->open(bytes.data(), bytes.size(), header, contents), VL_OK);
    change(contents);
    writeBytes(path, key->seal(header, contents));
}

namespace {

// The values of the license file at path, and the header and key it was read with.
void readLicense(const std::string &path, const char *password, vestlock::FileHeader &header,
                 std::unique_ptr<vestlock::LicenseKey> &key, vestlock::LicenseContents &contents)
{
    using namespace vestlock;
    std::vector<uint8_t> bytes = readBytes(path);
    ASSERT_EQ(parseHeader(bytes.data(), bytes.size(), header), VL_OK);
    ASSERT_EQ(LicenseKey::derive(password, header, key), VL_OK);
    ASSERT_EQ(key->open(bytes.data(), bytes.size(), header, contents), VL_OK);
}

} // namespace

void resealUnder(const std::string &path, const char *password, const char *newPassword,
                 const std::function<void(vestlock::LicenseContents &)> &change)
{
    using namespace vestlock;
    FileHeader header;
    std::unique_ptr<LicenseKey> key;
    LicenseContents contents;
    ASSERT_NO_FATAL_FAILURE(readLicense(path, password, header, key, contents));
    if (change)
        change(contents);
    // The header is handed to LicenseKey::create before sealing, so what create sets in it goes
    // into the written file.
    ASSERT_EQ(LicenseKey::create(newPassword, VL_KDF_MIN, header, key), VL_OK);
    writeBytes(path, key->seal(header, contents));
}

void signAsEarlierLibrary(const std::string &path, const char *password, const std::string &keyPath)
{
    using namespace vestlock;
    FileHeader header;
    std::unique_ptr<LicenseKey> key;
    LicenseContents contents;
    ASSERT_NO_FATAL_FAILURE(readLicense(path, password, header, key, contents));
    std::shared_ptr<IssuerKey> issuer;
    ASSERT_EQ(IssuerKey::open(keyPath.c_str(), kKeyPassphrase, issuer), VL_OK);
    SignatureSection signature;
    signature.publicKey = issuer->publicKey();
    signature.usage = UsageFields::standard();
    // signedMessage is built before signature.signature is set, and the signed bytes are stored in
    // that field afterwards.
    std::vector<uint8_t> message = signedMessage(signature, contents);
    signature.signature = issuer->sign(message.data(), message.size());
    // Wipes the copy of the plaintext values before the vector frees it.
    sodium_memzero(message.data(), message.size());
    contents.signature = signature;
    writeBytes(path, key->seal(header, contents));
    ASSERT_EQ(header.version, kSignedFormatVersion);
}

std::string serialOf(int32_t handle)
{
    char serial[VL_SERIAL_SIZE] = "";
    // A null out-parameter asks for the serial only; signedAtOf does the same for the time.
    EXPECT_EQ(vl_signedissue(handle, serial, nullptr), VL_OK);
    return serial;
}

int64_t signedAtOf(int32_t handle)
{
    // Starts at -1, so a call that writes nothing shows as -1.
    int64_t signedAt = -1;
    EXPECT_EQ(vl_signedissue(handle, nullptr, &signedAt), VL_OK);
    return signedAt;
}

uint32_t formatVersion(const std::string &path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_GE(bytes.size(), 12u);
    // Little-endian 32-bit value at bytes 8 to 11; for example 03 00 00 00 gives 3. A file shorter
    // than 12 bytes gives 0 after the failed expectation.
    return bytes.size() < 12
               ? 0
               : uint32_t{bytes[8]} | uint32_t{bytes[9]} << 8 | uint32_t{bytes[10]} << 16 | uint32_t{bytes[11]} << 24;
}

int32_t verifyFile(const std::string &path, const std::string &publicKey, const char *password)
{
    // A fresh handle checks what is on disk, not values cached in a handle the test still holds.
    OpenHandle handle(path, password);
    return vl_verify(handle, publicKey.c_str());
}
