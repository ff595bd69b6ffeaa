#pragma once

#include "handle_slot.h"

#include <cstdint>
#include <mutex>

namespace vestlock {

// A fixed table of handle slots. A handle is (generation << kIndexBits) | slot index: the
// generation grows each time a slot is reused, so a closed handle does not name the slot's next
// license. Handles are positive and never 0.
class HandleTable {
public:
    static constexpr int kIndexBits = 10;
    static constexpr int kSlots = 1 << kIndexBits;

    // The slot a handle would live in, or nullptr for a value no handle can have. Whether the
    // handle is open there is the slot's own check.
    HandleSlot *find(int32_t handle)
    {
        return handle > 0 ? &slots_[static_cast<uint32_t>(handle) & (kSlots - 1)] : nullptr;
    }

    // Reserves a free slot and gives the handle it will have; false when all are in use.
    bool claim(HandleSlot *&slot, int32_t &handle);
    // Returns a slot after its license was uninstalled.
    void release(HandleSlot *slot);

private:
    HandleSlot slots_[kSlots];
    std::mutex mutex_;
    bool used_[kSlots] = {};
    uint32_t generations_[kSlots] = {};
    int next_ = 0;
};

// Storage of the process's one table: constant-initialised, so no start-up order or first-use
// check, and never destroyed, as a thread may still call in while the process exits.
union HandleTableStorage {
    constexpr HandleTableStorage() : table() {}
    ~HandleTableStorage() {}
    HandleTable table;
};
extern constinit HandleTableStorage handleTableStorage;

inline HandleTable &handleTable()
{
    return handleTableStorage.table;
}

} // namespace vestlock
