/*
 * Keeps secret bytes in libsodium memory that guardedBytes hands out zeroed, so every new buffer
 * starts as an empty NUL-terminated string. Appends write one NUL after the stored bytes, reserve
 * moves them into a larger zeroed block and frees the old one, and clear wipes the whole block but
 * keeps it. A moved-from buffer holds no memory; appends to it fail until reserve gives it some.
 */
#include "license_model/secret_buffer.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

char *guardedBytes(std::size_t size)
{
    // sodium_init returns a negative value only on failure and may be called again after it has
    // succeeded, so each allocation can call it.
    if (sodium_init() < 0) {
        std::fputs("vestlock: the crypto library could not be initialised\n", stderr);
        std::abort();
    }
    auto *bytes = static_cast<char *>(sodium_malloc(size));
    if (!bytes) {
        std::fputs("vestlock: no guarded memory for a secret\n", stderr);
        std::abort();
    }
    // sodium_malloc locks the pages already where the system lets it; asking again costs nothing
    // and keeps the intent visible where the memory is made.
    sodium_mlock(bytes, size);
    // Zeroing makes the byte after any stored prefix a NUL.
    std::memset(bytes, 0, size);
    return bytes;
}

} // namespace

SecretBuffer::SecretBuffer(std::size_t limit) : m_bytes(guardedBytes(limit + 1)), m_limit(limit) {}

SecretBuffer::~SecretBuffer()
{
    // sodium_free wipes the bytes before it gives the pages back.
    sodium_free(m_bytes);
}

SecretBuffer::SecretBuffer(SecretBuffer &&other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0)),
      m_limit(std::exchange(other.m_limit, 0))
{
}

SecretBuffer &SecretBuffer::operator=(SecretBuffer &&other) noexcept
{
    // Swapping hands this buffer's old memory to other, whose destructor then frees it.
    std::swap(m_bytes, other.m_bytes);
    std::swap(m_size, other.m_size);
    std::swap(m_limit, other.m_limit);
    return *this;
}

bool SecretBuffer::append(char c)
{
    if (!m_bytes || m_size == m_limit)
        return false;
    m_bytes[m_size++] = c;
    m_bytes[m_size] = '\0';
    return true;
}

bool SecretBuffer::append(std::string_view bytes)
{
    // Comparing against the room left, m_limit - m_size, cannot wrap since m_size never exceeds
    // m_limit; with limit 1024 and 1020 bytes stored, a 5-byte append is refused whole.
    if (!m_bytes || bytes.size() > m_limit - m_size)
        return false;
    std::memcpy(m_bytes + m_size, bytes.data(), bytes.size());
    m_size += bytes.size();
    m_bytes[m_size] = '\0';
    return true;
}

void SecretBuffer::reserve(std::size_t limit)
{
    if (m_bytes && limit <= m_limit)
        return;
    char *bytes = guardedBytes(limit + 1);
    if (m_bytes)
        std::memcpy(bytes, m_bytes, m_size + 1);
    sodium_free(m_bytes);
    m_bytes = bytes;
    m_limit = limit;
}

void SecretBuffer::clear()
{
    if (m_bytes)
        sodium_memzero(m_bytes, m_limit + 1);
    m_size = 0;
}

bool SecretBuffer::operator==(const SecretBuffer &other) const
{
    // sodium_memcmp takes the same time wherever the bytes differ; size 0 skips it, so two empty
    // or moved-from buffers are equal without reading m_bytes.
    return m_size == other.m_size && (m_size == 0 || sodium_memcmp(m_bytes, other.m_bytes, m_size) == 0);
}
