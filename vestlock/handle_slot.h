#pragma once

#include "license_contents.h"
#include "open_license.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vestlock {

// One entry of the handle table. Slots are never freed, so a reader may always look at one.
//
// Reads take no lock: the values a reader needs are mirrored in atomics under a sequence lock.
// A writer (holding mutex) makes the sequence odd, stores, and makes it even again; a reader
// copies the values and retries when the sequence was odd or moved meanwhile. The handle value is
// read inside the same window, so a read never mixes one license's values with another's.
// Everything else (the key, the ID list, the file) is reached only under mutex.
class alignas(64) HandleSlot {
public:
    // A text with its NUL, padded with NULs to whole words.
    static constexpr int kWordsPerText = (VL_CHAR_MAX + 1 + 7) / 8;

    // Lock-free reads; false when handle is not the one open in this slot. Inline, as they are the
    // calls a protected application makes most.
    bool readChar(int32_t handle, int variable, char *buffer) const
    {
        bool open;
        uint64_t words[kWordsPerText];
        readStable([&] {
            open = handle_.load(std::memory_order_relaxed) == handle;
            for (int i = 0; i < kWordsPerText; ++i)
                words[i] = charWords_[variable - 1][i].load(std::memory_order_relaxed);
        });
        if (!open)
            return false;
        // A fixed-size copy is cheaper than measuring the text; the NUL padding after it fills
        // the rest of the buffer, so nothing of an earlier value is left there.
        std::memcpy(buffer, words, VL_CHAR_MAX + 1);
        return true;
    }

    bool readNum(int32_t handle, int variable, int32_t &value) const
    {
        bool open;
        int32_t read;
        readStable([&] {
            open = handle_.load(std::memory_order_relaxed) == handle;
            read = nums_[variable - 1].load(std::memory_order_relaxed);
        });
        if (open)
            value = read;
        return open;
    }

    bool readDate(int32_t handle, int variable, int32_t &month, int32_t &day, int32_t &year) const
    {
        bool open;
        int32_t parts[3];
        readStable([&] {
            open = handle_.load(std::memory_order_relaxed) == handle;
            for (int i = 0; i < 3; ++i)
                parts[i] = dates_[variable - 1][i].load(std::memory_order_relaxed);
        });
        if (open) {
            month = parts[0];
            day = parts[1];
            year = parts[2];
        }
        return open;
    }

    bool isOpen(int32_t handle) const { return handle_.load(std::memory_order_acquire) == handle; }

    // The rest needs mutex held.
    std::mutex mutex;
    OpenLicense &license() { return *license_; }
    void install(int32_t handle, std::unique_ptr<OpenLicense> license);
    void uninstall();
    void publishChar(int variable, const std::string &text);
    void publishNum(int variable, int32_t value);
    void publishDate(int variable, int32_t month, int32_t day, int32_t year);
    void publishCount(size_t count);
    // Shows readers the whole of the license's contents again, after a transaction was undone.
    void publishAll();

private:
    // Runs copy inside a read window of the sequence lock until it saw a stable state.
    template <typename Copy> void readStable(Copy copy) const
    {
        for (;;) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if (before & 1u) {
                std::this_thread::yield();
                continue;
            }
            copy();
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before)
                return;
        }
    }

    void beginWrite();
    void endWrite();
    void storeChar(int variable, const std::string &text);
    void storeAll(const LicenseContents &contents);

    std::atomic<uint32_t> sequence_{0};
    std::atomic<int32_t> handle_{0};
    std::atomic<uint64_t> charWords_[VL_CHAR_VARIABLES][kWordsPerText]{};
    std::atomic<int32_t> nums_[VL_NUM_VARIABLES]{};
    std::atomic<int32_t> dates_[VL_DATE_VARIABLES][3]{};
    std::unique_ptr<OpenLicense> license_;
};

} // namespace vestlock
