#pragma once

#include <cstdint>
#include <string>

namespace vestlock {

// The file holding the system's machine identity; tests point it elsewhere.
std::string &machineIdFile();

// This computer's ID for the application key appKey (16 to 64 bytes): the first 32 bits, as a
// little-endian signed integer, of a BLAKE2b hash of the 128-bit machine identity keyed with
// appKey. VL_OK, VL_ERR_ARGUMENT (appKey's length) or VL_ERR_NO_MACHINE_ID; id is only written on
// success.
int32_t computerId(const char *appKey, int32_t &id);

} // namespace vestlock
