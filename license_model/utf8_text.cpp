/*
 * Validates and counts UTF-8 byte by byte: utf8SequenceLength checks one sequence, isUtf8 steps
 * through a text by the lengths it returns, and characterCount counts lead bytes without
 * validating anything.
 */
#include "license_model/utf8_text.h"

std::size_t utf8SequenceLength(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) {
        // Reads past the end as 0, which fails every continuation range below, so a truncated
        // sequence gives 0.
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
    };
    const unsigned char lead = byte(0);
    // At or past the end, lead is 0 and falls through to the final else, returning 0.
    if (at < text.size() && lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF; // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 80 80 would be an overlong zero and ED A0 80 a surrogate, and both fail the
        // first-continuation range; C3 A9 ("é") gives 2.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k)
        if (byte(k) < 0x80 || byte(k) > 0xBF)
            return 0;
    return length;
}

bool isUtf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = utf8SequenceLength(text, at);
        // Empty text passes, as the loop never runs.
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::size_t characterCount(std::string_view text)
{
    std::size_t characters = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xc0) != 0x80)
            ++characters;
    return characters;
}
