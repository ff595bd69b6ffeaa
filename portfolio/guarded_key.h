#pragma once

#include <cstddef>
#include <cstdint>

// A symmetric key in libsodium's guarded memory (locked, fenced by guard pages, wiped when freed).
class GuardedKey {
public:
    static constexpr std::size_t size = 32;

    GuardedKey();
    ~GuardedKey();
    GuardedKey(const GuardedKey &) = delete;
    GuardedKey &operator=(const GuardedKey &) = delete;

    uint8_t *data() { return m_bytes; }
    const uint8_t *data() const { return m_bytes; }

private:
    uint8_t *m_bytes;
};
