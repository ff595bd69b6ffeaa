#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace vestlock {

// A secret key in libsodium's guarded memory (guard pages, locked against swapping), wiped with
// the object, its memory then freed or kept, wiped, for the next key of its size. It is writable
// when made, until the first endRead; from then on it is readable only between beginRead and
// endRead. Users on several threads at once share one opening: each opening and closing
// changes the process's page tables, which stops the other cores.
class GuardedKey {
public:
    // size bytes of guarded memory; nullptr when memory is short.
    static std::shared_ptr<GuardedKey> allocate(size_t size);

    ~GuardedKey();
    GuardedKey(const GuardedKey &) = delete;
    GuardedKey &operator=(const GuardedKey &) = delete;

    unsigned char *bytes() const { return bytes_; }

    void beginRead();
    void endRead();

private:
    GuardedKey(unsigned char *bytes, size_t size) : bytes_(bytes), size_(size) {}

    std::mutex mutex_;
    int readers_ = 1; // its writer, until the key is in place
    unsigned char *bytes_;
    size_t size_;
};

// Read access to a guarded key for the length of one use.
class KeyAccess {
public:
    explicit KeyAccess(GuardedKey &key) : key_(key) { key_.beginRead(); }
    ~KeyAccess() { key_.endRead(); }
    KeyAccess(const KeyAccess &) = delete;
    KeyAccess &operator=(const KeyAccess &) = delete;

    const unsigned char *bytes() const { return key_.bytes(); }

private:
    GuardedKey &key_;
};

} // namespace vestlock
