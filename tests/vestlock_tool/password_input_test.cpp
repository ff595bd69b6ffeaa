#include "vestlock_tool/password_input.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A pipe whose write end is filled and closed at once, so reads see the input and then its end.
class FilledPipe {
public:
    explicit FilledPipe(const std::string &input)
    {
        EXPECT_EQ(pipe(m_fds), 0);
        EXPECT_EQ(write(m_fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(m_fds[1]);
    }
    ~FilledPipe() { close(m_fds[0]); }
    int fd() const { return m_fds[0]; }

    std::string rest() const
    {
        std::string out;
        char c;
        while (read(m_fds[0], &c, 1) == 1)
            out += c;
        return out;
    }

private:
    int m_fds[2] = {-1, -1};
};

TEST(PasswordInput, ReadsOneLineWithoutItsNewline)
{
    struct Case {
        std::string input;
        PasswordStatus status;
        std::string password;
        std::string rest; // left in the stream for whoever reads next
    };
    const std::string longest(SecretBuffer::capacity, 'p');
    const Case cases[] = {
        {"tulipcab\n", PasswordStatus::Ok, "tulipcab", ""},
        {"tulipcab", PasswordStatus::Ok, "tulipcab", ""},
        {"first\nsecond\n", PasswordStatus::Ok, "first", "second\n"},
        {"\n", PasswordStatus::Ok, "", ""},
        {" spaced out \r\n", PasswordStatus::Ok, " spaced out \r", ""},
        // The library takes a NUL-terminated text: "a\0b" would silently become "a".
        {std::string("a\0b\n", 4), PasswordStatus::NulByte, "", "b\n"},
        {std::string("\0", 1), PasswordStatus::NulByte, "", ""},
        {"", PasswordStatus::NoInput, "", ""},
        {longest + "\n", PasswordStatus::Ok, longest, ""},
        {longest + "q\n", PasswordStatus::TooLong, "", "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 20));
        FilledPipe input(c.input);
        SecretBuffer secret;
        EXPECT_TRUE(secret.append('x')); // earlier content never leaks into the result
        EXPECT_EQ(readPasswordLine(input.fd(), secret), c.status);
        EXPECT_EQ(std::string(secret.c_str(), secret.size()), c.password);
        EXPECT_EQ(input.rest(), c.rest);
    }
}

TEST(PasswordInput, ReadFailureLeavesNothing)
{
    SecretBuffer secret;
    secret.append('x');
    EXPECT_EQ(readPasswordLine(-1, secret), PasswordStatus::Failed);
    EXPECT_EQ(secret.size(), 0u);
}

TEST(PasswordInput, SecretBufferHoldsUpToItsCapacityAndCompares)
{
    SecretBuffer a, b;
    for (std::size_t i = 0; i < SecretBuffer::capacity; ++i)
        ASSERT_TRUE(a.append('z'));
    EXPECT_FALSE(a.append('z'));
    EXPECT_EQ(a.size(), SecretBuffer::capacity);
    EXPECT_EQ(a.c_str()[SecretBuffer::capacity], '\0');

    b.append('z');
    EXPECT_FALSE(a == b);
    a.clear();
    EXPECT_EQ(a.size(), 0u);
    EXPECT_EQ(a.c_str()[0], '\0');
    EXPECT_EQ(a.c_str()[1], '\0'); // wiped, not just shortened
    a.append('z');
    EXPECT_TRUE(a == b);
    b.append('\0');
    EXPECT_FALSE(a == b); // an embedded NUL still counts
}

// The table of issue's passwords grows in guarded memory, and a secret moves without a copy.
TEST(PasswordInput, SecretBufferGrowsAndMovesKeepingItsBytes)
{
    SecretBuffer table(4);
    EXPECT_TRUE(table.append(std::string_view("abcd")));
    EXPECT_FALSE(table.append(std::string_view("e")));
    table.reserve(10);
    EXPECT_EQ(table.limit(), 10u);
    EXPECT_TRUE(table.append(std::string_view("ef\0gh", 5)));
    EXPECT_EQ(table.view(), std::string_view("abcdef\0gh", 9));
    EXPECT_EQ(table.c_str()[9], '\0');

    const char *bytes = table.data();
    SecretBuffer moved(std::move(table));
    EXPECT_EQ(moved.data(), bytes); // the same guarded memory, handed over
    EXPECT_EQ(moved.size(), 9u);
    EXPECT_EQ(table.size(), 0u);
    EXPECT_FALSE(table.append('x')); // a moved-from buffer holds nothing more
    SecretBuffer other;
    other = std::move(moved);
    EXPECT_EQ(other.view(), std::string_view("abcdef\0gh", 9));
}

} // namespace
