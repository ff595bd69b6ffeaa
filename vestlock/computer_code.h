#pragma once

#include "license_contents.h"

#include <cstdint>
#include <vector>

namespace vestlock {

// A computer code's text: "VLC1-" and 40 characters of Crockford base32 (0-9 and A-Z without I, L,
// O and U) in eight groups of five, for 25 bytes: the ID (4 bytes, little-endian), the binding
// (16 bytes) and a checksum (5 bytes of a BLAKE2b hash of a context text and the 20 bytes before
// it). text receives VL_COMPUTER_CODE_SIZE bytes, the NUL included.
void writeComputerCodeText(const ComputerCode &code, char *text);

// Reads a text made by writeComputerCodeText as a person may type it back: in any case, the
// groups parted by dashes, blanks or nothing, "O" read as "0" and "I" or "L" as "1", blanks around
// it ignored; the prefix is required. False for any other text, a checksum that does not match
// included.
bool parseComputerCodeText(const char *text, ComputerCode &code);

// The codes of codes whose ID is in ids, in their order. May throw std::bad_alloc.
std::vector<ComputerCode> codesOfListedIds(const std::vector<ComputerCode> &codes, const std::vector<int32_t> &ids);

// Whether no two of codes are alike. May throw std::bad_alloc.
bool codesDistinct(const std::vector<ComputerCode> &codes);

} // namespace vestlock
