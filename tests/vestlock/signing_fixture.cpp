#include "signing_fixture.h"

#include "vestlock/file_header.h"
#include "vestlock/license_key.h"

#include <gtest/gtest.h>

std::string createKey(const std::string &path, const char *passphrase)
{
    char text[VL_PUBLIC_KEY_SIZE] = "";
    EXPECT_EQ(vl_keycreate(path.c_str(), passphrase, VL_KDF_MIN, text), VL_OK) << path;
    return text;
}

OpenKey::OpenKey(const std::string &path, const char *passphrase)
{
    EXPECT_EQ(vl_keyopen(path.c_str(), passphrase, &key_), VL_OK) << path;
}

OpenKey::~OpenKey()
{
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

uint32_t formatVersion(const std::string &path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    EXPECT_GE(bytes.size(), 12u);
    return bytes.size() < 12
               ? 0
               : uint32_t{bytes[8]} | uint32_t{bytes[9]} << 8 | uint32_t{bytes[10]} << 16 | uint32_t{bytes[11]} << 24;
}

int32_t verifyFile(const std::string &path, const std::string &publicKey, const char *password)
{
    OpenHandle handle(path, password);
    return vl_verify(handle, publicKey.c_str());
}
