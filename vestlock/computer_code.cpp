/*
 * Converts a ComputerCode, made of a 32-bit ID and a binding, to and from a text a person can
 * type, and filters and checks lists of codes. writeComputerCodeText lays out the ID
 * little-endian, then the binding, then a 5-byte BLAKE2b checksum over both, and spells those
 * bytes five bits per symbol in dash-separated groups after a prefix. parseComputerCodeText reads
 * the symbols back leniently, rebuilds the same bytes and accepts the code only when the
 * recomputed checksum matches. Both functions hash the same leading 4 + kBindingSize bytes, so the
 * layout must change in both together. codesOfListedIds and codesDistinct work on vectors of codes
 * and share no state with the text functions.
 */
#include "computer_code.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace vestlock {

namespace {

constexpr char kPrefix[] = "VLC1-";
constexpr size_t kPrefixSize = sizeof kPrefix - 1;
constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kChecksumSize = 5;
constexpr size_t kCodeBytes = 4 + kBindingSize + kChecksumSize;
// With a 16-byte binding the code holds 25 bytes, or 200 bits, which make exactly 40 symbols; the
// static_assert below rejects any size that would leave bits over.
constexpr size_t kSymbols = kCodeBytes * 8 / 5;
constexpr size_t kGroup = 5;
static_assert(kCodeBytes * 8 == kSymbols * 5, "the code's bytes fill its symbols exactly");
// The text is the prefix, the symbols, one dash between groups of five, and the NUL: with 40
// symbols that is 5 + 40 + 7 + 1 = 53 bytes.
static_assert(kPrefixSize + kSymbols + kSymbols / kGroup - 1 + 1 == VL_COMPUTER_CODE_SIZE);

constexpr char kChecksumContext[] = "vestlock computer code checksum 1";

using CodeBytes = std::array<uint8_t, kCodeBytes>;

// The 5-byte checksum of a code's ID and binding.
void checksum(const uint8_t *payload, uint8_t *out)
{
    uint8_t digest[crypto_generichash_BYTES_MIN];
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, sizeof digest);
    // sizeof counts the context's NUL, so it is hashed too. Writer and reader both go through this
    // function, so they agree.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(kChecksumContext),
                              sizeof kChecksumContext);
    crypto_generichash_update(&state, payload, 4 + kBindingSize);
    crypto_generichash_final(&state, digest, sizeof digest);
    // Only the first five bytes of the 16-byte digest are kept.
    std::memcpy(out, digest, kChecksumSize);
}

// The value of a typed symbol, read as leniently as the text promises; -1 for none.
int symbolValue(char typed)
{
    char c = typed >= 'a' && typed <= 'z' ? static_cast<char>(typed - 'a' + 'A') : typed;
    if (c == 'O')
        c = '0';
    else if (c == 'I' || c == 'L')
        c = '1';
    const char *found = std::strchr(kAlphabet, c);
    // strchr would also find the alphabet's own terminating NUL, so '\0' is refused explicitly.
    return c != '\0' && found != nullptr ? static_cast<int>(found - kAlphabet) : -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

void writeComputerCodeText(const ComputerCode &code, char *text)
{
    CodeBytes bytes;
    const auto id = static_cast<uint32_t>(code.id);
    for (size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(id >> (8 * i));
    std::copy(code.binding.begin(), code.binding.end(), bytes.begin() + 4);
    checksum(bytes.data(), bytes.data() + 4 + kBindingSize);

    char *out = std::copy(kPrefix, kPrefix + kPrefixSize, text);
    for (size_t symbol = 0; symbol < kSymbols; ++symbol) {
        if (symbol > 0 && symbol % kGroup == 0)
            *out++ = '-';
        // Five bits from bit position 5 * symbol on, most significant bit first.
        unsigned value = 0;
        for (size_t bit = 5 * symbol; bit < 5 * symbol + 5; ++bit)
            value = value << 1 | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
        *out++ = kAlphabet[value];
    }
    *out = '\0';
}

bool parseComputerCodeText(const char *text, ComputerCode &code)
{
    if (text == nullptr)
        return false;
    while (isBlank(*text))
        ++text;
    // "VLC" in any case, and its digit as leniently as the rest.
    for (size_t i = 0; i < 3; ++i) {
        // Clearing bit 0x20 folds lowercase letters to uppercase, and the NUL check stops the
        // comparison at a text that is too short.
        if (text[i] == '\0' || (text[i] & ~0x20) != kPrefix[i])
            return false;
    }
    // The version digit goes through symbolValue, so I, i, L and l are all accepted as 1.
    if (symbolValue(text[3]) != 1)
        return false;
    text += 4;

    CodeBytes bytes{};
    size_t symbols = 0;
    for (; *text != '\0'; ++text) {
        if (*text == '-' || isBlank(*text))
            continue;
        const int value = symbolValue(*text);
        // A symbol beyond the expected count fails here, before it could be written past the end
        // of bytes.
        if (value < 0 || symbols == kSymbols)
            return false;
        for (int bit = 4; bit >= 0; --bit) {
            // Mirrors the writer: bit 4 of the value lands at bit position 5 * symbols, most
            // significant bit first.
            const size_t at = 5 * symbols + static_cast<size_t>(4 - bit);
            bytes[at / 8] |= static_cast<uint8_t>(((value >> bit) & 1) << (7 - at % 8));
        }
        ++symbols;
    }
    // Too few symbols fail here and too many fail above. Dashes and blanks are skipped wherever
    // they appear, trailing ones included.
    if (symbols != kSymbols)
        return false;
    uint8_t expected[kChecksumSize];
    checksum(bytes.data(), expected);
    if (sodium_memcmp(expected, bytes.data() + 4 + kBindingSize, kChecksumSize) != 0)
        return false;
    code.id = static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                   uint32_t{bytes[3]} << 24);
    std::copy(bytes.begin() + 4, bytes.begin() + 4 + kBindingSize, code.binding.begin());
    return true;
}

std::vector<ComputerCode> codesOfListedIds(const std::vector<ComputerCode> &codes, const std::vector<int32_t> &ids)
{
    if (codes.empty())
        return {};
    // The codes' distinct IDs, each marked once the list is seen to hold it: one pass over a list
    // that may be long, a search among the few codes for each of its IDs.
    std::vector<int32_t> codeIds(codes.size());
    std::transform(codes.begin(), codes.end(), codeIds.begin(), [](const ComputerCode &c) { return c.id; });
    std::sort(codeIds.begin(), codeIds.end());
    codeIds.erase(std::unique(codeIds.begin(), codeIds.end()), codeIds.end());
    // listed runs parallel to codeIds. left counts the code IDs not yet seen, so the scan of ids
    // stops once every one has been found.
    std::vector<uint8_t> listed(codeIds.size());
    size_t left = codeIds.size();
    for (int32_t id : ids) {
        const auto found = std::lower_bound(codeIds.begin(), codeIds.end(), id);
        if (found != codeIds.end() && *found == id && !listed[found - codeIds.begin()]) {
            listed[found - codeIds.begin()] = 1;
            if (--left == 0)
                break;
        }
    }
    std::vector<ComputerCode> kept;
    kept.reserve(codes.size());
    for (const ComputerCode &code : codes) {
        // Every code's ID is in codeIds, so this lower_bound always lands on it. Kept codes stay
        // in their original order.
        if (listed[std::lower_bound(codeIds.begin(), codeIds.end(), code.id) - codeIds.begin()])
            kept.push_back(code);
    }
    // The sorted IDs are wiped before the vector frees its memory.
    sodium_memzero(codeIds.data(), codeIds.size() * sizeof(int32_t));
    return kept;
}

bool codesDistinct(const std::vector<ComputerCode> &codes)
{
    std::vector<const ComputerCode *> sorted(codes.size());
    std::transform(codes.begin(), codes.end(), sorted.begin(), [](const ComputerCode &c) { return &c; });
    const auto less = [](const ComputerCode *a, const ComputerCode *b) {
        // Sorting by ID and then by binding places equal codes next to each other, so a single
        // adjacent pass finds any duplicate.
        return a->id != b->id ? a->id < b->id : a->binding < b->binding;
    };
    std::sort(sorted.begin(), sorted.end(), less);
    return std::adjacent_find(sorted.begin(), sorted.end(),
                              [](const ComputerCode *a, const ComputerCode *b) { return *a == *b; }) == sorted.end();
}

} // namespace vestlock
