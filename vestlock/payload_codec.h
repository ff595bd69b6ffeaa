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
// The payload with the fields of blank written as an empty text, 0 and 0/0/0: what a signature
// covers of the values. writePayload gives the byte after the last one written.
size_t payloadSize(const LicenseContents &contents, const UsageFields &blank);
uint8_t *writePayload(const LicenseContents &contents, const UsageFields &blank, uint8_t *out);

// Gives a buffer kept from one encoding to the next the given size. Where it must grow, its old
// bytes are dropped rather than copied, and it takes an eighth more than asked, so that a file
// that grows by a few bytes per save (an ID added each time) does not need new memory every save.
// May throw std::bad_alloc, with the buffer unchanged.
void resizeKeptBuffer(std::vector<uint8_t> &buffer, size_t size);

// Reads forward through a buffer; every take checks the bytes left first.
class ByteReader {
public:
    ByteReader(const uint8_t *data, size_t size) : data_(data), left_(size) {}

    bool takeU8(uint8_t &value)
    {
        if (left_ < 1)
            return false;
        value = *data_++;
        --left_;
        return true;
    }

    bool takeU32(uint32_t &value)
    {
        if (left_ < 4)
            return false;
        value = uint32_t{data_[0]} | uint32_t{data_[1]} << 8 | uint32_t{data_[2]} << 16 | uint32_t{data_[3]} << 24;
        data_ += 4;
        left_ -= 4;
        return true;
    }

    bool takeI32(int32_t &value)
    {
        uint32_t raw;
        if (!takeU32(raw))
            return false;
        value = static_cast<int32_t>(raw);
        return true;
    }

    bool takeU64(uint64_t &value)
    {
        uint32_t low, high;
        if (left_ < 8 || !takeU32(low) || !takeU32(high))
            return false;
        value = uint64_t{high} << 32 | low;
        return true;
    }

    bool takeBytes(size_t count, const uint8_t *&start)
    {
        if (left_ < count)
            return false;
        start = data_;
        data_ += count;
        left_ -= count;
        return true;
    }

    size_t left() const { return left_; }

private:
    const uint8_t *data_;
    size_t left_;
};

// VL_OK, or VL_ERR_DAMAGED when any length, count or value does not fit the bytes present.
// contents is only written on success.
int32_t decodePayload(const uint8_t *data, size_t size, LicenseContents &contents);

} // namespace vestlock
