/*
 * Keeps the three searchable texts of every license in three joined buffers with tables of where
 * each license's text starts, and filters licenses by substring. markHolding scans one buffer with
 * memmem and maps each hit back to its license by binary search over the starts. keepHolding
 * combines the hits from the chosen texts with the caller's flags by AND.
 */
#include "portfolio/license_text_index.h"

#include <algorithm>
#include <cstring>

void LicenseTextIndex::add(int64_t id, std::string_view company, std::string_view user, std::string_view serial)
{
    m_ids.push_back(id);
    m_hasTexts.push_back(1);
    const std::string_view texts[] = {company, user, serial};
    for (std::size_t kind = 0; kind < 3; ++kind) {
        // Each text is appended, and its end is recorded as the next license's start: company
        // texts "ab" then "c" give bytes "abc" and starts {0,2,3}.
        m_texts[kind].bytes += texts[kind];
        m_texts[kind].starts.push_back(m_texts[kind].bytes.size());
    }
}

void LicenseTextIndex::addWithoutTexts(int64_t id)
{
    add(id, {}, {}, {});
    // add pushed a 1; setting it to 0 here means this license never matches, not even the empty
    // needle.
    m_hasTexts.back() = 0;
}

void LicenseTextIndex::markHolding(const Texts &texts, std::string_view needle, std::vector<char> &found)
{
    const char *const base = texts.bytes.data();
    const std::size_t end = texts.bytes.size();
    std::size_t from = 0;
    std::size_t license = 0;
    // Every license's text lies end to end with the next: a hit is one license's when it ends
    // within that text, and the search then goes on from the next license's.
    while (from + needle.size() <= end) {
        const void *hit = memmem(base + from, end - from, needle.data(), needle.size());
        if (!hit)
            break;
        const auto at = static_cast<std::size_t>(static_cast<const char *>(hit) - base);
        // upper_bound returns the first start past the hit, so the -1 gives the license the hit
        // begins in. Searching from the last license found is enough because hits come in rising
        // order. In "abc" with needle "bc", the hit at 1 maps to license 0, but its end 3 passes
        // textEnd 2, so the search goes on from 2.
        license = static_cast<std::size_t>(
            std::upper_bound(texts.starts.begin() + static_cast<std::ptrdiff_t>(license), texts.starts.end(), at) -
            texts.starts.begin() - 1);
        const std::size_t textEnd = texts.starts[license + 1];
        if (at + needle.size() <= textEnd) {
            found[license] = 1;
            // Once a license matches, the rest of its text is skipped.
            from = textEnd;
        } else {
            from = at + 1;
        }
    }
}

void LicenseTextIndex::keepHolding(std::string_view needle, std::initializer_list<Text> texts,
                                   std::vector<char> &keep) const
{
    // For the empty needle, found starts as m_hasTexts, so every license with texts matches.
    // Otherwise hits are collected afresh over the given texts.
    std::vector<char> found = m_hasTexts;
    if (!needle.empty()) {
        std::fill(found.begin(), found.end(), 0);
        for (const Text text : texts)
            markHolding(m_texts[static_cast<std::size_t>(text)], needle, found);
    }
    // Only positions present in both vectors are changed.
    for (std::size_t at = 0; at < keep.size() && at < found.size(); ++at)
        keep[at] = keep[at] && found[at];
}
