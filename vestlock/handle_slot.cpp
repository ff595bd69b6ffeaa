/*
 * Writer side of the slot's sequence lock, run with mutex held. Each publish or install puts its
 * stores between beginWrite, which makes the sequence odd, and endWrite, which makes it even
 * again, so lock-free readers retry instead of seeing a half-written state. install and uninstall
 * change the handle in the same window as the values.
 */
#include "handle_slot.h"

#include <cstring>

namespace vestlock {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

} // namespace

void HandleSlot::beginWrite()
{
    // Writers are serialised by mutex, so a relaxed increment suffices; the release fence keeps
    // the later stores from showing before the odd count.
    sequence_.store(sequence_.load(kRelaxed) + 1, kRelaxed);
    std::atomic_thread_fence(std::memory_order_release);
}

void HandleSlot::endWrite()
{
    // The release store makes every store of the window visible before the even count.
    sequence_.store(sequence_.load(kRelaxed) + 1, std::memory_order_release);
}

void HandleSlot::storeChar(int variable, const std::string &text)
{
    // Zeroed words give the NUL ending and padding, so text must fit in kWordsPerText words.
    uint64_t words[kWordsPerText] = {};
    std::memcpy(words, text.data(), text.size());
    for (int i = 0; i < kWordsPerText; ++i)
        charWords_[variable - 1][i].store(words[i], kRelaxed);
}

void HandleSlot::storeAll(const LicenseContents &contents)
{
    for (int variable = 1; variable <= VL_CHAR_VARIABLES; ++variable)
        storeChar(variable, contents.chars[variable - 1]);
    for (int variable = 1; variable <= VL_NUM_VARIABLES; ++variable)
        nums_[variable - 1].store(contents.nums[variable - 1], kRelaxed);
    // Overwrites that number with the ID list's size.
    nums_[VL_NUM_COMPUTER_COUNT - 1].store(static_cast<int32_t>(contents.ids.size()), kRelaxed);
    for (int variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        for (int i = 0; i < 3; ++i)
            dates_[variable - 1][i].store(contents.dates[variable - 1][i], kRelaxed);
    }
}

void HandleSlot::install(int32_t handle, std::unique_ptr<OpenLicense> license)
{
    license_ = std::move(license);
    beginWrite();
    storeAll(license_->contents());
    handle_.store(handle, kRelaxed);
    endWrite();
}

void HandleSlot::uninstall()
{
    beginWrite();
    handle_.store(0, kRelaxed);
    storeAll(LicenseContents{});
    endWrite();
    // The license is freed only once readers already see the handle closed.
    license_.reset();
}

void HandleSlot::publishChar(int variable, const std::string &text)
{
    beginWrite();
    storeChar(variable, text);
    endWrite();
}

void HandleSlot::publishNum(int variable, int32_t value)
{
    beginWrite();
    nums_[variable - 1].store(value, kRelaxed);
    endWrite();
}

void HandleSlot::publishDate(int variable, int32_t month, int32_t day, int32_t year)
{
    beginWrite();
    dates_[variable - 1][0].store(month, kRelaxed);
    dates_[variable - 1][1].store(day, kRelaxed);
    dates_[variable - 1][2].store(year, kRelaxed);
    endWrite();
}

void HandleSlot::publishAll()
{
    beginWrite();
    storeAll(license_->contents());
    endWrite();
}

void HandleSlot::publishCount(size_t count)
{
    publishNum(VL_NUM_COMPUTER_COUNT, static_cast<int32_t>(count));
}

} // namespace vestlock
