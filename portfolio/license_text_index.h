#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The case folded Company Name, User Name and serial (char.8) of every license, in path order,
// each kind of text in one contiguous buffer: a search typed into a window is one pass over memory
// per word, where the same question in SQL reads every row of folded_texts and walks the path's
// index after. The store builds it from folded_texts and builds it again when the portfolio changed.
class LicenseTextIndex {
public:
    enum class Text { Company, User, Serial };

    // Adds a license after those added before it; one without texts holds no needle at all, not
    // even the empty one (as SQL's instr on NULL has it).
    void add(int64_t id, std::string_view company, std::string_view user, std::string_view serial);
    void addWithoutTexts(int64_t id);

    std::size_t size() const { return m_ids.size(); }
    // The licenses' ids, in the order they were added.
    const std::vector<int64_t> &ids() const { return m_ids; }

    // Clears keep[i] (one flag per license, in order) where none of texts of license i holds needle,
    // which is given case folded. A text holds the empty needle.
    void keepHolding(std::string_view needle, std::initializer_list<Text> texts, std::vector<char> &keep) const;

private:
    struct Texts {
        std::string bytes;
        // Where each license's text begins in bytes, and one more: where the last one ends.
        std::vector<std::size_t> starts{0};
    };
    // Sets found[i] where license i's text in texts holds needle.
    static void markHolding(const Texts &texts, std::string_view needle, std::vector<char> &found);

    std::vector<int64_t> m_ids;
    std::vector<char> m_hasTexts;
    Texts m_texts[3];
};
