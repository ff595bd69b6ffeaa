#pragma once

#include "license_contents.h"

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

// This computer's code for appKey: the ID computerId gives and the binding, a 128-bit BLAKE2b hash
// of a context text and the machine identity keyed with appKey, so that it shares nothing with the
// ID's hash. Results as computerId's; code is only written on success.
int32_t computerCode(const char *appKey, ComputerCode &code);

} // namespace vestlock
