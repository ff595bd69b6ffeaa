/*
 * Runs a change on a license file opened read-write. When the save loses to another writer, the
 * handle is reloaded and the change run again after a random pause. The change function is called
 * once per attempt, each time on freshly reloaded content.
 */
#include "save_retry.h"

#include <vestlock.h>

#include <chrono>
#include <random>
#include <thread>

int32_t changeWithRetries(const char *file, const char *password, const std::function<int32_t(int32_t handle)> &change)
{
    int32_t handle = 0;
    int32_t code = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
    if (code != VL_OK)
        return code;
    code = change(handle);
    std::minstd_rand random(std::random_device{}());
    for (int attempt = 2; attempt <= kChangeTries && code == VL_ERR_CHANGED; ++attempt) {
        // The window grows with each try, so writers that keep colliding spread out.
        std::uniform_int_distribution<int> pause(1, 10 * attempt);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        code = vl_lfreload(handle);
        if (code == VL_ERR_REKEYED) {
            vl_lfclose(handle);
            code = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
        }
        if (code == VL_OK)
            code = change(handle);
    }
    vl_lfclose(handle);
    return code;
}
