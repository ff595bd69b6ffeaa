#pragma once

#include <sodium.h>

#include <cstddef>
#include <memory>

// An allocator that wipes memory before giving it back, for containers that may hold secrets
// (the cells of a table with a password column): a string that grows, or a vector that moves its
// strings, leaves no copy behind in freed memory.
template <typename T> struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <typename U> WipingAllocator(const WipingAllocator<U> &) noexcept {}

    T *allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T *p, std::size_t n) noexcept
    {
        sodium_memzero(p, n * sizeof(T));
        std::allocator<T>().deallocate(p, n);
    }

    template <typename U> bool operator==(const WipingAllocator<U> &) const noexcept { return true; }
};
