#pragma once

#include <cstddef>
#include <string_view>

// Length of the well-formed UTF-8 sequence at text[at], or 0 when there is none (overlong forms,
// surrogates and code points above U+10FFFF are not well-formed). ASCII counts as a sequence of one.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// Whether every byte of text belongs to a well-formed UTF-8 sequence. Every text the tool stores is
// checked with it, whichever way it came in (set, apply, issue), so what it writes reads back.
bool isUtf8(std::string_view text);

// How many characters text holds: the bytes that do not continue a UTF-8 sequence, each starting
// one (well-formed or not), as the library counts the length of a key passphrase.
std::size_t characterCount(std::string_view text);
