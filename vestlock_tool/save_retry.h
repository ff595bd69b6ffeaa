#pragma once

#include <cstdint>
#include <functional>

// How often a one-shot change is tried when another program saved the file in between.
inline constexpr int kChangeTries = 8;

// Opens file with password, runs change on the handle and closes it. When the save is refused
// because the file changed on disk since it was read (VL_ERR_CHANGED), nothing was written, so the
// handle reads the newer version with the key it holds (no second key derivation) and the change
// is made once more on it, after a short random pause that keeps competing writers from meeting
// again; at most kChangeTries times. When the file was given a new password meanwhile, it is
// opened again with password, which still opens it only if that was the one set. Returns the code
// of the open or of the last change.
int32_t changeWithRetries(const char *file, const char *password, const std::function<int32_t(int32_t handle)> &change);
