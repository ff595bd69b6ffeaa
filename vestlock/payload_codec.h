#pragma once

#include "license_contents.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vestlock {

// The plaintext layout inside a license file, all integers little-endian:
//   33 x (u8 length, length bytes)   character variables, length <= 50, no NUL byte
//   28 x i32                         number variables 1..29 without 8
//   9 x 3 x i32                      date variables: month, day, year
//   u32 count, count x i32           computer IDs in list order
// Nothing may follow. The layout is canonical: a buffer that decodes encodes back to itself.

std::vector<uint8_t> encodePayload(const LicenseContents &contents);

// The same in two steps, for a caller that keeps its own buffer: the payload's size in bytes, and
// the payload written to out, which must have room for that many.
size_t payloadSize(const LicenseContents &contents);
void writePayload(const LicenseContents &contents, uint8_t *out);

// Gives a buffer kept from one encoding to the next the given size. Where it must grow, its old
// bytes are dropped rather than copied, and it takes an eighth more than asked, so that a file
// that grows by a few bytes per save (an ID added each time) does not need new memory every save.
// May throw std::bad_alloc, with the buffer unchanged.
void resizeKeptBuffer(std::vector<uint8_t> &buffer, size_t size);

// VL_OK, or VL_ERR_DAMAGED when any length, count or value does not fit the bytes present.
// contents is only written on success.
int32_t decodePayload(const uint8_t *data, size_t size, LicenseContents &contents);

} // namespace vestlock
