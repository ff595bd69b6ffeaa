/*
 * Allocates the key's 32 bytes zeroed in libsodium's guarded memory and frees them on destruction;
 * a failed initialisation or allocation aborts the process.
 */
#include "portfolio/guarded_key.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

GuardedKey::GuardedKey()
{
    if (sodium_init() < 0) {
        std::fputs("the crypto library could not be initialised\n", stderr);
        std::abort();
    }
    m_bytes = static_cast<uint8_t *>(sodium_malloc(size));
    if (!m_bytes) {
        std::fputs("no guarded memory for a key\n", stderr);
        std::abort();
    }
    sodium_memzero(m_bytes, size);
}

GuardedKey::~GuardedKey()
{
    sodium_free(m_bytes);
}
