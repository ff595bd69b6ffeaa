#include "save_retry.h"

#include <vestlock.h>

#include <chrono>
#include <random>
#include <thread>

int32_t changeWithRetries(const char *file, const char *password, const std::function<int32_t(int32_t handle)> &change)
{
    std::minstd_rand random(std::random_device{}());
    int32_t code = VL_ERR_CHANGED;
    for (int attempt = 1; attempt <= kChangeTries && code == VL_ERR_CHANGED; ++attempt) {
        if (attempt > 1) {
            // The window grows with each try, so writers that keep colliding spread out.
            std::uniform_int_distribution<int> pause(5, 25 * attempt);
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        }
        int32_t handle = 0;
        code = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle);
        if (code != VL_OK)
            return code;
        code = change(handle);
        vl_lfclose(handle);
    }
    return code;
}
