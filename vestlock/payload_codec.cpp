/*
 * Turns LicenseContents into the flat little-endian plaintext and reads it back. payloadSize and
 * writePayload must agree byte for byte, given the same blank set: a caller sizes its buffer with
 * the first, often through resizeKeptBuffer, and fills it with the second. encodePayload pairs the
 * two into a new vector. decodePayload checks every length and count against the bytes left, and
 * only assigns its result once the whole buffer has parsed.
 */
#include "payload_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vestlock {

namespace {

// Little-endian, whatever the host; gives the byte after the last one written. Written in place
// rather than byte by byte: the ID list makes this the hot loop of every save.
uint8_t *putU32s(uint8_t *out, const int32_t *values, size_t count)
{
    if (count == 0) // an empty list's data() may be null, which memcpy must not be given
        return out;
    // On a little-endian host, the in-memory bytes of the int32 array already match the layout, so
    // a single copy does the job.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, values, 4 * count);
        return out + 4 * count;
    }
    // The general path writes each value low byte first. For example, 0x01020304 becomes 04 03 02
    // 01.
    for (size_t i = 0; i < count; ++i, out += 4) {
        const auto value = static_cast<uint32_t>(values[i]);
        out[0] = static_cast<uint8_t>(value);
        out[1] = static_cast<uint8_t>(value >> 8);
        out[2] = static_cast<uint8_t>(value >> 16);
        out[3] = static_cast<uint8_t>(value >> 24);
    }
    return out;
}

uint8_t *putU32(uint8_t *out, uint32_t value)
{
    const auto signedValue = static_cast<int32_t>(value);
    return putU32s(out, &signedValue, 1);
}

} // namespace

size_t payloadSize(const LicenseContents &contents, const UsageFields &blank)
{
    size_t textBytes = 0;
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable) {
        if (!blank.contains(VL_FIELD_CHAR, variable))
            textBytes += contents.chars[variable - 1].size();
    }
    // A blanked character variable still costs its length byte, matching the 0 that writePayload
    // writes for it. VL_NUM_VARIABLES - 1 leaves out number 8, which is not stored, and the final
    // 1 is the ID count. Each ID adds 4 bytes, so three IDs add 12.
    return VL_CHAR_VARIABLES + textBytes + 4 * (VL_NUM_VARIABLES - 1 + 3 * VL_DATE_VARIABLES + 1) +
           4 * contents.ids.size();
}

size_t payloadSize(const LicenseContents &contents)
{
    return payloadSize(contents, UsageFields{});
}

uint8_t *writePayload(const LicenseContents &contents, const UsageFields &blank, uint8_t *out)
{
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES; ++variable) {
        const std::string &text = contents.chars[variable - 1];
        if (blank.contains(VL_FIELD_CHAR, variable)) {
            *out++ = 0;
        } else {
            *out++ = static_cast<uint8_t>(text.size());
            out = std::copy(text.begin(), text.end(), out);
        }
    }
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES; ++variable) {
        // Number 8 is skipped here, as it is in payloadSize and decodePayload; the ID count
        // written below stands in its place.
        if (variable != VL_NUM_COMPUTER_COUNT) {
            const int32_t value = blank.contains(VL_FIELD_NUM, variable) ? 0 : contents.nums[variable - 1];
            out = putU32(out, static_cast<uint32_t>(value));
        }
    }
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES; ++variable) {
        const bool blanked = blank.contains(VL_FIELD_DATE, variable);
        for (int32_t part : contents.dates[variable - 1])
            out = putU32(out, static_cast<uint32_t>(blanked ? 0 : part));
    }
    // The ID list is never blanked, so its count and entries are always written.
    out = putU32(out, static_cast<uint32_t>(contents.ids.size()));
    return putU32s(out, contents.ids.data(), contents.ids.size());
}

void writePayload(const LicenseContents &contents, uint8_t *out)
{
    writePayload(contents, UsageFields{}, out);
}

void resizeKeptBuffer(std::vector<uint8_t> &buffer, size_t size)
{
    // When the buffer must grow, a new empty vector is reserved and swapped in, so no old bytes
    // are copied. For example, asking for 800 bytes beyond capacity reserves 900. If reserve
    // throws, buffer has not yet been touched.
    if (size > buffer.capacity()) {
        std::vector<uint8_t> grown;
        grown.reserve(size + size / 8);
        buffer.swap(grown);
    }
    buffer.resize(size);
}

std::vector<uint8_t> encodePayload(const LicenseContents &contents)
{
    std::vector<uint8_t> out(payloadSize(contents));
    writePayload(contents, out.data());
    return out;
}

int32_t decodePayload(const uint8_t *data, size_t size, LicenseContents &contents)
{
    ByteReader in(data, size);
    // Decoding goes into a local object, so a damaged buffer returns early and leaves the caller's
    // contents unchanged.
    LicenseContents decoded;

    for (auto &text : decoded.chars) {
        uint8_t length;
        const uint8_t *bytes;
        if (!in.takeU8(length) || length > VL_CHAR_MAX || !in.takeBytes(length, bytes))
            return VL_ERR_DAMAGED;
        // A NUL inside a value could never have been stored and could not be returned whole.
        if (std::memchr(bytes, 0, length) != nullptr)
            return VL_ERR_DAMAGED;
        text.assign(reinterpret_cast<const char *>(bytes), length);
    }
    for (int variable = 1; variable <= VL_NUM_VARIABLES; ++variable) {
        if (variable != VL_NUM_COMPUTER_COUNT && !in.takeI32(decoded.nums[variable - 1]))
            return VL_ERR_DAMAGED;
    }
    for (auto &date : decoded.dates) {
        for (int32_t &part : date) {
            if (!in.takeI32(part))
                return VL_ERR_DAMAGED;
        }
    }
    uint32_t count;
    // Requiring exactly count*4 bytes to remain rejects both a short list and any trailing bytes.
    // size_t{count} keeps the multiplication from wrapping in 32 bits.
    if (!in.takeU32(count) || count > kMaxComputerIds || in.left() != size_t{count} * 4)
        return VL_ERR_DAMAGED;
    decoded.ids.resize(count);
    // These reads cannot fail, because the bytes left were checked to be exactly count*4 just
    // above.
    for (int32_t &id : decoded.ids)
        in.takeI32(id);

    contents = std::move(decoded);
    return VL_OK;
}

} // namespace vestlock
