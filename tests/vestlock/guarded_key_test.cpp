#include "vestlock/guarded_key.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The protection of the mapping that holds address, as /proc/self/maps writes it ("rw-p", "---p").
std::string protectionAt(const void *address)
{
    const auto at = reinterpret_cast<uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, protection;
        fields >> range >> protection;
        const auto dash = range.find('-');
        const uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        if (at >= begin && at < end)
            return protection;
    }
    return "unmapped";
}

class GuardedKey : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(GuardedKey, IsReadableOnlyWhileReadOnceItsWriterIsDone)
{
    auto key = vestlock::GuardedKey::allocate(32);
    ASSERT_TRUE(key);
    EXPECT_EQ(protectionAt(key->bytes()), "rw-p");
    key->endRead();
    EXPECT_EQ(protectionAt(key->bytes()), "---p");
    {
        const vestlock::KeyAccess first(*key);
        EXPECT_EQ(protectionAt(key->bytes()), "r--p");
        // A second reader on another thread shares the opening; the first one's end keeps it open.
        key->beginRead();
        key->endRead();
        EXPECT_EQ(protectionAt(key->bytes()), "r--p");
    }
    EXPECT_EQ(protectionAt(key->bytes()), "---p");
}

TEST_F(GuardedKey, TheMemoryOfAKeyThatIsGoneComesBackWipedForTheNextKeyOfItsSize)
{
    unsigned char *bytes = nullptr;
    {
        auto key = vestlock::GuardedKey::allocate(32);
        ASSERT_TRUE(key);
        std::memset(key->bytes(), 0xA5, 32);
        key->endRead();
        bytes = key->bytes();
    }
    auto other = vestlock::GuardedKey::allocate(16);
    auto next = vestlock::GuardedKey::allocate(32);
    ASSERT_TRUE(other && next);
    EXPECT_NE(other->bytes(), bytes);
    // The blocks kept are few, for the whole process: earlier tests in it may have taken them all.
    if (next->bytes() != bytes)
        GTEST_SKIP() << "no room was left to keep the block";
    EXPECT_EQ(protectionAt(next->bytes()), "rw-p");
    for (int at = 0; at < 32; ++at)
        ASSERT_EQ(next->bytes()[at], 0) << "byte " << at;
}

} // namespace
