#pragma once

#include "signature_section.h"
#include "vestlock.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vestlock {

// Everything a license file holds, in plain memory. Number variable 8 is not kept here: it is
// always ids.size(), so nums[VL_NUM_COMPUTER_COUNT - 1] is ignored when the contents are written.
struct LicenseContents {
    std::array<std::string, VL_CHAR_VARIABLES> chars;
    std::array<int32_t, VL_NUM_VARIABLES> nums{};
    std::array<std::array<int32_t, 3>, VL_DATE_VARIABLES> dates{};
    std::vector<int32_t> ids;
    // The signature the file holds (a signed file); kept through every save by a handle without an
    // issuer key, which may change only the usage fields it leaves out.
    std::optional<SignatureSection> signature;

    bool operator==(const LicenseContents &) const = default;
};

// Upper bound of the ID list, so a count always fits the signed 32-bit number variable 8 and a
// file stays a size that can be read into memory (256 MiB of IDs).
inline constexpr size_t kMaxComputerIds = size_t{1} << 26;

} // namespace vestlock
