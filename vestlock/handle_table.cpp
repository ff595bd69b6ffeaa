#include "handle_table.h"

namespace vestlock {

namespace {

constexpr uint32_t kGenerations = (uint32_t{1} << (31 - HandleTable::kIndexBits)) - 1;

} // namespace

bool HandleTable::claim(HandleSlot *&slot, int32_t &handle)
{
    std::lock_guard lock(mutex_);
    // Slots are taken round the table, so a slot's generation moves as slowly as possible.
    for (int step = 0; step < kSlots; ++step) {
        const int index = (next_ + step) % kSlots;
        if (used_[index])
            continue;
        used_[index] = true;
        next_ = (index + 1) % kSlots;
        generations_[index] = generations_[index] % kGenerations + 1;
        handle = static_cast<int32_t>(generations_[index] << kIndexBits | static_cast<uint32_t>(index));
        slot = &slots_[index];
        return true;
    }
    return false;
}

void HandleTable::release(HandleSlot *slot)
{
    std::lock_guard lock(mutex_);
    used_[slot - slots_] = false;
}

constinit HandleTableStorage handleTableStorage;

} // namespace vestlock
