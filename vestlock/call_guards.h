#pragma once

// What every call of the C interface does around its work: no exception crosses into a C caller,
// and a handle's license is used only with its slot's mutex held.
#include "handle_table.h"
#include "vestlock.h"

#include <cstdint>
#include <new>
#include <type_traits>

namespace vestlock {

inline bool inRange(int32_t variable, int32_t count)
{
    return variable >= 1 && variable <= count;
}

// Runs call, turning a failed allocation into its code. Whatever call changed before it threw
// must not need undoing (saves themselves never throw).
template <typename Call> int32_t noThrow(Call call)
{
    try {
        return call();
    } catch (const std::bad_alloc &) {
        return VL_ERR_NO_MEMORY;
    }
}

// Runs use on the open license of handle with its slot's mutex held; use takes the license, or
// the slot and the license when it needs the slot too.
template <typename Use> int32_t withLicense(int32_t handle, Use use)
{
    HandleSlot *slot = handleTable().find(handle);
    if (slot == nullptr)
        return VL_ERR_HANDLE;
    std::lock_guard lock(slot->mutex);
    if (!slot->isOpen(handle))
        return VL_ERR_HANDLE;
    return noThrow([&] {
        if constexpr (std::is_invocable_v<Use, HandleSlot &, OpenLicense &>)
            return use(*slot, slot->license());
        else
            return use(slot->license());
    });
}

} // namespace vestlock
