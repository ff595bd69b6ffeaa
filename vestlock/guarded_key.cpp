#include "guarded_key.h"

#include <sodium.h>

#include <new>

namespace vestlock {

namespace {

// Guarded blocks of keys that are gone, wiped, kept for the next key of their size: making and
// freeing guarded memory (a mapping, its guard pages, locking it in memory) costs a license opened
// with a kept key more than its decryption, and a bulk change opens thousands. A kept block holds
// only zeros and stays writable: each change of its protection would stop the process's other
// cores once more.
struct KeptBlock {
    unsigned char *bytes = nullptr;
    size_t size = 0;
};

constexpr size_t kBlocksKept = 4;
std::mutex keptMutex;
KeptBlock kept[kBlocksKept];

// A kept block of size bytes, writable; nullptr when none is kept.
unsigned char *takeKeptBlock(size_t size)
{
    const std::lock_guard lock(keptMutex);
    for (KeptBlock &block : kept) {
        if (block.bytes != nullptr && block.size == size) {
            unsigned char *bytes = block.bytes;
            block = {};
            return bytes;
        }
    }
    return nullptr;
}

// Keeps bytes, wiped and writable, where there is room; false, with bytes untouched, when there is
// none. The wipe comes before the block is kept, where another key may take it.
bool keepBlock(unsigned char *bytes, size_t size)
{
    const std::lock_guard lock(keptMutex);
    for (KeptBlock &block : kept) {
        if (block.bytes == nullptr) {
            sodium_mprotect_readwrite(bytes);
            sodium_memzero(bytes, size);
            block = {bytes, size};
            return true;
        }
    }
    return false;
}

} // namespace

std::shared_ptr<GuardedKey> GuardedKey::allocate(size_t size)
{
    unsigned char *bytes = takeKeptBlock(size);
    if (bytes == nullptr)
        bytes = static_cast<unsigned char *>(sodium_malloc(size));
    if (bytes == nullptr)
        return nullptr;
    auto *key = new (std::nothrow) GuardedKey(bytes, size);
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
    // sodium_free makes a block it frees writable and wipes it itself.
    if (!keepBlock(bytes_, size_))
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
