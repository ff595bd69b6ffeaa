#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vestlock {

// How far a replacement got. After a failure before the rename the old file is untouched; after a
// failure behind it (the folder fsync) the new file is in place but not known to be durable.
enum class ReplaceResult { Done, FailedBeforeRename, FailedAfterRename };

// Replaces file name in the open folder with bytes: a temp file beside it (O_EXCL, given mode),
// write, fsync, rename over, fsync the folder. No temp file is left in any case. Allocates nothing,
// so that a failed save can always try to put the old bytes back.
ReplaceResult replaceFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes, mode_t mode);

// Creates file name (mode 0600) with bytes, durably, never replacing an existing file: the temp
// file is linked to the name, which fails when the name exists. VL_OK, VL_ERR_EXISTS or
// VL_ERR_WRITE; after a failure neither the file nor a temp file is left.
int32_t createFile(int folder, const std::string &name, const std::vector<uint8_t> &bytes);

} // namespace vestlock
