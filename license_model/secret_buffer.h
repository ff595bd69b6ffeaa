#pragma once

#include <cstddef>
#include <string_view>

// Secret bytes (a password, or many of them) in libsodium's guarded memory: locked so it is never
// swapped out, fenced by guard pages, and wiped when cleared, grown or released. The bytes are
// always followed by a NUL, so c_str() can go straight to the library. Moving hands the memory
// over; nothing is ever copied into ordinary memory.
class SecretBuffer {
public:
    // The longest password the tool reads or stores.
    static constexpr std::size_t capacity = 1024;

    // Room for limit bytes; append refuses more. Allocation failure ends the process, as running
    // out of memory for a password leaves the tool nothing sensible to do.
    explicit SecretBuffer(std::size_t limit = capacity);
    ~SecretBuffer();
    SecretBuffer(SecretBuffer &&other) noexcept;
    SecretBuffer &operator=(SecretBuffer &&other) noexcept;
    SecretBuffer(const SecretBuffer &) = delete;
    SecretBuffer &operator=(const SecretBuffer &) = delete;

    // False, with nothing stored, when the buffer is full.
    bool append(char c);
    bool append(std::string_view bytes);
    // Makes room for at least limit bytes in all, moving the bytes to new guarded memory.
    void reserve(std::size_t limit);
    void clear();

    const char *c_str() const { return m_bytes; }
    const char *data() const { return m_bytes; }
    std::size_t size() const { return m_size; }
    std::size_t limit() const { return m_limit; }
    std::string_view view() const { return {m_bytes, m_size}; }
    bool operator==(const SecretBuffer &other) const;

private:
    char *m_bytes = nullptr; // m_limit + 1 bytes
    std::size_t m_size = 0;
    std::size_t m_limit = 0;
};
