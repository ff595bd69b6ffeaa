#pragma once

#include <array>
#include <cstddef>

// A password in one fixed buffer: it never moves or grows, so no stray copy is left in freed memory,
// and it is wiped when cleared or destroyed.
class SecretBuffer {
public:
    static constexpr std::size_t capacity = 1024;

    SecretBuffer() = default;
    ~SecretBuffer();
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;

    // False, with nothing stored, when the buffer is full.
    bool append(char c);
    void clear();

    const char *c_str() const { return m_bytes.data(); }
    std::size_t size() const { return m_size; }
    bool operator==(const SecretBuffer &other) const;

private:
    std::array<char, capacity + 1> m_bytes{};
    std::size_t m_size = 0;
};
