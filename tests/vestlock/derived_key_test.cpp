// Opening license files with a key derived once: the identity read without a derivation, the key
// copied out of a handle, and files of that identity and password opened with it.
#include "support/license_fixture.h"

#include <vestlock.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

namespace {

using Identity = std::array<uint8_t, VL_KEY_IDENTITY_SIZE>;
using Key = std::array<uint8_t, VL_DERIVED_KEY_SIZE>;

Identity identityOf(const std::string &file)
{
    Identity identity{};
    EXPECT_EQ(vl_lfkeyidentity(file.c_str(), identity.data()), VL_OK) << file;
    return identity;
}

// A source file, a sibling made from it (same salt, strength and key), and one made on its own
// with the same password.
struct Family {
    explicit Family(const TempFolder &folder)
        : source(createLicense(folder, "source.lf")), separate(createLicense(folder, "separate.lf"))
    {
        OpenHandle handle(source);
        int32_t made = 0;
        EXPECT_EQ(vl_lfnewfrom(handle, sibling.c_str(), &made), VL_OK);
        EXPECT_EQ(vl_setvarchar(made, 1, "sibling"), VL_OK); // the first save writes it
        vl_lfclose(made);
    }
    std::string source;
    std::string separate;
    std::string sibling = std::filesystem::path(source).parent_path() / "sibling.lf";
};

TEST(DerivedKey, AKeyCopiedFromOneFileOpensItsIdentitysOthersOnly)
{
    TempFolder folder;
    Family family(folder);
    EXPECT_EQ(identityOf(family.source), identityOf(family.sibling));
    EXPECT_NE(identityOf(family.source), identityOf(family.separate));

    Key key{};
    Identity copied{};
    {
        OpenHandle handle(family.source);
        ASSERT_EQ(vl_lfcopykey(handle, key.data(), copied.data()), VL_OK);
    }
    EXPECT_EQ(copied, identityOf(family.source));

    int32_t handle = 0;
    ASSERT_EQ(vl_lfopenkey(family.sibling.c_str(), key.data(), &handle), VL_OK);
    EXPECT_EQ(readChar(handle, 1), "sibling");
    // A handle opened with a key saves and reloads as any other.
    EXPECT_EQ(vl_setvarchar(handle, 2, "saved with a copied key"), VL_OK);
    EXPECT_EQ(vl_lfreload(handle), VL_OK);
    vl_lfclose(handle);
    EXPECT_EQ(readFileValues(family.sibling).chars[1], "saved with a copied key");

    // The same password under another salt has another key.
    EXPECT_EQ(vl_lfopenkey(family.separate.c_str(), key.data(), &handle), VL_ERR_PASSWORD);
    EXPECT_EQ(handle, 0);
    Key wrong = key;
    wrong[0] ^= 1;
    EXPECT_EQ(vl_lfopenkey(family.source.c_str(), wrong.data(), &handle), VL_ERR_PASSWORD);
}

TEST(DerivedKey, ACopiedKeyDoesNotOpenTheFileOnceItHasANewPassword)
{
    TempFolder folder;
    const std::string file = createLicense(folder, "a.lf");
    Key key{};
    {
        OpenHandle handle(file);
        ASSERT_EQ(vl_lfcopykey(handle, key.data(), nullptr), VL_OK);
        ASSERT_EQ(vl_lfrekey(handle, "another password 1", VL_KDF_MIN), VL_OK);
    }
    int32_t handle = 0;
    EXPECT_EQ(vl_lfopenkey(file.c_str(), key.data(), &handle), VL_ERR_PASSWORD);
}

// Handles opened with one key share its guarded copy: each keeps saving whichever closes first,
// after the caller has wiped the bytes it gave, and from several threads at once. A wrong key is
// never shared.
TEST(DerivedKey, HandlesOpenedWithOneKeyKeepItWhicheverClosesFirst)
{
    TempFolder folder;
    Family family(folder);
    Key key{};
    {
        OpenHandle handle(family.source);
        ASSERT_EQ(vl_lfcopykey(handle, key.data(), nullptr), VL_OK);
    }
    Key wrong = key;
    wrong[5] ^= 1;
    int32_t refused = 0;
    ASSERT_EQ(vl_lfopenkey(family.source.c_str(), wrong.data(), &refused), VL_ERR_PASSWORD);

    for (const bool firstClosesFirst : {true, false}) {
        SCOPED_TRACE(firstClosesFirst ? "the first handle closes first" : "the second handle closes first");
        Key given = key;
        int32_t first = 0, second = 0;
        ASSERT_EQ(vl_lfopenkey(family.source.c_str(), given.data(), &first), VL_OK);
        ASSERT_EQ(vl_lfopenkey(family.sibling.c_str(), given.data(), &second), VL_OK);
        given.fill(0);
        EXPECT_EQ(vl_lfopenkey(family.sibling.c_str(), wrong.data(), &refused), VL_ERR_PASSWORD);
        const int32_t closed = firstClosesFirst ? first : second;
        const int32_t kept = firstClosesFirst ? second : first;
        EXPECT_EQ(vl_setvarchar(closed, 3, "saved before the close"), VL_OK);
        vl_lfclose(closed);
        // Another program's save: the reload decrypts it with the kept handle's key.
        {
            OpenHandle other(firstClosesFirst ? family.sibling : family.source);
            EXPECT_EQ(vl_setvarchar(other, 5, "saved by another"), VL_OK);
        }
        EXPECT_EQ(vl_lfreload(kept), VL_OK);
        EXPECT_EQ(readChar(kept, 5), "saved by another");
        EXPECT_EQ(vl_setvarchar(kept, 3, "saved after the other's close"), VL_OK);
        vl_lfclose(kept);
        EXPECT_EQ(readFileValues(firstClosesFirst ? family.sibling : family.source).chars[2],
                  "saved after the other's close");
        EXPECT_EQ(readFileValues(firstClosesFirst ? family.source : family.sibling).chars[2], "saved before the close");
    }

    // Four threads open, read and close the two files with the key while a fifth handle holds it.
    int32_t holder = 0;
    ASSERT_EQ(vl_lfopenkey(family.source.c_str(), key.data(), &holder), VL_OK);
    std::atomic<int> failures = 0;
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i) {
                    int32_t handle = 0;
                    const std::string &file = (t + i) % 2 ? family.source : family.sibling;
                    if (vl_lfopenkey(file.c_str(), key.data(), &handle) != VL_OK || readChar(handle, 3).empty())
                        ++failures;
                    vl_lfclose(handle);
                }
            });
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(vl_setvarchar(holder, 4, "the holder saves"), VL_OK);
    vl_lfclose(holder);
    EXPECT_EQ(readFileValues(family.source).chars[3], "the holder saves");
}

TEST(DerivedKey, RefusalsLeaveTheOutputsAlone)
{
    TempFolder folder;
    const std::string file = createLicense(folder, "a.lf");
    writeBytes(folder.file("junk.lf"), {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'c', 'e', 'n', 's', 'e'});
    Identity identity{};
    identity.fill(0xaa);
    const Identity untouched = identity;
    Key key{};
    key.fill(0x55);
    const Key keyUntouched = key;
    int32_t handle = 7;
    const struct {
        const char *what;
        int32_t result;
        int32_t expected;
    } cases[] = {
        {"identity of no file", vl_lfkeyidentity(folder.file("none.lf").c_str(), identity.data()), VL_ERR_OPEN},
        {"identity of no license", vl_lfkeyidentity(folder.file("junk.lf").c_str(), identity.data()),
         VL_ERR_NOT_LICENSE},
        {"identity without a buffer", vl_lfkeyidentity(file.c_str(), nullptr), VL_ERR_ARGUMENT},
        {"identity of an empty name", vl_lfkeyidentity("", identity.data()), VL_ERR_ARGUMENT},
        {"key of no handle", vl_lfcopykey(12345, key.data(), identity.data()), VL_ERR_HANDLE},
        {"open without a key", vl_lfopenkey(file.c_str(), nullptr, &handle), VL_ERR_ARGUMENT},
        {"open without a handle", vl_lfopenkey(file.c_str(), key.data(), nullptr), VL_ERR_ARGUMENT},
        {"open no file", vl_lfopenkey(folder.file("none.lf").c_str(), key.data(), &handle), VL_ERR_OPEN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(identity, untouched);
    EXPECT_EQ(key, keyUntouched);
    EXPECT_EQ(handle, 0);
    OpenHandle open(file);
    EXPECT_EQ(vl_lfcopykey(open, nullptr, identity.data()), VL_ERR_ARGUMENT);
    EXPECT_EQ(identity, untouched);
}

} // namespace
