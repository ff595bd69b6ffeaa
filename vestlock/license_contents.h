#pragma once

#include "signature_section.h"
#include "vestlock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestlock {

inline constexpr size_t kBindingSize = 16;

// A computer code as the license keeps it: the computer's 32-bit ID and the 128-bit keyed hash of
// its machine identity that tells it apart from other computers of that ID.
struct ComputerCode {
    int32_t id = 0;
    std::array<uint8_t, kBindingSize> binding{};

    bool operator==(const ComputerCode &) const = default;
};

// Everything a license file holds, in plain memory. Number variable 8 is not kept here: it is
// always ids.size(), so nums[VL_NUM_COMPUTER_COUNT - 1] is ignored when the contents are written.
struct LicenseContents {
    std::array<std::string, VL_CHAR_VARIABLES> chars;
    std::array<int32_t, VL_NUM_VARIABLES> nums{};
    std::array<std::array<int32_t, 3>, VL_DATE_VARIABLES> dates{};
    std::vector<int32_t> ids;
    // Computer codes in the order they were added, no two alike, each of an ID in ids. Covered by
    // a signature like ids, so a handle that holds a 1.2 signature, which cannot cover them, never
    // has any.
    std::vector<ComputerCode> codes;
    // The signature the file holds (a signed file); kept through every save by a handle without an
    // issuer key, which may change only the usage fields it leaves out.
    std::optional<SignatureSection> signature;

    bool operator==(const LicenseContents &) const = default;
};

// Upper bound of the ID list, so a count always fits the signed 32-bit number variable 8 and a
// file stays a size that can be read into memory (256 MiB of IDs).
inline constexpr size_t kMaxComputerIds = size_t{1} << 26;
// Upper bound of the codes: each is pasted or typed in by someone, so far fewer than IDs (20 MiB).
inline constexpr size_t kMaxComputerCodes = size_t{1} << 20;

} // namespace vestlock
