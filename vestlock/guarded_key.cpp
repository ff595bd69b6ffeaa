#include "guarded_key.h"

#include <sodium.h>

#include <new>

namespace vestlock {

std::shared_ptr<GuardedKey> GuardedKey::allocate(size_t size)
{
    auto *bytes = static_cast<unsigned char *>(sodium_malloc(size));
    if (bytes == nullptr)
        return nullptr;
    auto *key = new (std::nothrow) GuardedKey(bytes);
    if (key == nullptr) {
        sodium_free(bytes);
        return nullptr;
    }
    try {
        return std::shared_ptr<GuardedKey>(key);
    } catch (const std::bad_alloc &) {
        return nullptr; // the shared_ptr constructor deleted key
    }
}

GuardedKey::~GuardedKey()
{
    sodium_free(bytes_);
}

void GuardedKey::beginRead()
{
    const std::lock_guard lock(mutex_);
    if (readers_++ == 0)
        sodium_mprotect_readonly(bytes_);
}

void GuardedKey::endRead()
{
    const std::lock_guard lock(mutex_);
    if (--readers_ == 0)
        sodium_mprotect_noaccess(bytes_);
}

} // namespace vestlock
