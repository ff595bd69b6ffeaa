/*
 * Checks the static field catalogue against its fixed shape. It holds 73 rows, each numbered by
 * its position and listed depth first, so no row sits more than one level below the row before it,
 * and its group nodes are exactly the rows isGroupNode names. Every row is also cross-checked
 * against fieldAt, the index-to-field mapping, and each character, number and date variable must
 * appear exactly once. Selected captions and levels are pinned word for word. fieldAt is walked
 * over every index from one below the catalogue to two above it, plus the int32 extremes.
 */
#include "license_model/field_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(FieldCatalogue, RowsAreInDepthFirstOrderWithTheDesignedGroups)
{
    const auto &catalogue = fieldCatalogue();
    // The child counts asserted below read children[63], so the test stops here, before indexing
    // past a shorter catalogue.
    ASSERT_EQ(catalogue.size(), 73u);

    // Children counted per group node: every node follows its parent, one level deeper.
    std::vector<int> parentAtLevel;
    // Indexed by the row index of the parent node; rows that are not groups keep 0.
    std::vector<int> children(catalogue.size(), 0);
    for (size_t i = 0; i < catalogue.size(); ++i) {
        const auto &row = catalogue[i];
        EXPECT_EQ(row.index, static_cast<int>(i));
        // A row may go at most one level deeper than the current path. With path [0, 10] (size 2),
        // a row of level 3 would have no parent and fails here.
        ASSERT_LE(row.level, static_cast<int>(parentAtLevel.size())) << "row " << i << " skips a level";
        // Cutting the path to the row's level leaves its parent on top. For row 11 at level 2,
        // path [0, 10] stays, so row 10 gains a child. For row 21 at level 1, path [0, 10, 20]
        // shrinks to [0].
        parentAtLevel.resize(static_cast<size_t>(row.level));
        if (row.level > 0)
            ++children[static_cast<size_t>(parentAtLevel.back())];
        parentAtLevel.push_back(row.index);
        // Rows of kind None and group nodes must be the same set, so isGroupNode and the catalogue
        // cannot disagree.
        EXPECT_EQ(row.kind == FieldKind::None, isGroupNode(row.index)) << "row " << i;
    }
    // Node 0 directly holds rows 1 to 10 and 21 to 32 (22 rows), while rows 11 to 20 sit under
    // node 10. Node 33 holds rows 34 to 62, and node 63 holds rows 64 to 72.
    EXPECT_EQ(children[0], 22);
    EXPECT_EQ(children[10], 10);
    EXPECT_EQ(children[33], 29);
    EXPECT_EQ(children[63], 9);
}

TEST(FieldCatalogue, EveryRowAgreesWithTheIndexMappingAndEachVariableShowsOnce)
{
    // Indexed by the FieldKind value; the comparisons below expect Character, Number and Date to
    // convert to 1, 2 and 3.
    std::set<int> seen[4];
    for (const auto &row : fieldCatalogue()) {
        const FieldRef mapped = fieldAt(row.index);
        EXPECT_EQ(mapped.kind, row.kind) << row.caption;
        EXPECT_EQ(mapped.variable, row.variable) << row.caption;
        if (row.kind != FieldKind::None) {
            // insert reports false for a variable already seen, so two rows showing one variable
            // fail here.
            EXPECT_TRUE(seen[static_cast<int>(row.kind)].insert(row.variable).second) << row.caption;
        }
    }
    std::set<int> characters;
    // Rows show character variables 1 to 21, 23 to 31 and 33: 31 variables for the 31 character
    // rows.
    for (int v = 1; v <= 33; ++v)
        if (v != 22 && v != 32)
            characters.insert(v);
    std::set<int> numbers, dates;
    for (int v = 1; v <= 29; ++v)
        numbers.insert(v);
    for (int v = 1; v <= 9; ++v)
        dates.insert(v);
    EXPECT_EQ(seen[1], characters);
    EXPECT_EQ(seen[2], numbers);
    EXPECT_EQ(seen[3], dates);
}

TEST(FieldCatalogue, CaptionsAreTheDesignedOnes)
{
    // Group nodes, the level-2 captions and every caption whose spelling is easy to "correct".
    const struct {
        int index;
        int level;
        const char *caption;
    } cases[] = {
        {0, 0, "Character Fields"},
        {1, 1, "Company Name"},
        {8, 1, "Product Serial Number"},
        {10, 1, "User Defined Fields"},
        {11, 2, "Field 1"},
        {20, 2, "Field 10"},
        {21, 1, "Hardware Binding Drive Letter"},
        {22, 1, "System Directory Alias Name"},
        {28, 1, "Relaywise BuyNow URL"},
        {32, 1, "Relaywise License Password"},
        {33, 0, "Number Fields"},
        {34, 1, "Product Serial Number"},
        {41, 1, "Number of Computer IDs Authorized"},
        {51, 1, "Conver Illegal Copies to Demo Flag"},
        {53, 1, "Hardware Binding Algorithm(s)"},
        {58, 1, "Quicklatch Additional # Seed"},
        {60, 1, "Sampleday # of Executions"},
        {62, 1, "Relaywise Customer ID"},
        {63, 0, "Date Fields"},
        {67, 1, "Last Used Time"},
        {72, 1, "User-Defined Field 5"},
    };
    for (const auto &c : cases) {
        const auto &row = fieldCatalogue()[static_cast<size_t>(c.index)];
        EXPECT_EQ(row.level, c.level) << c.index;
        // EXPECT_STREQ compares the text, not the pointers, so any change to a caption's wording
        // fails here.
        EXPECT_STREQ(row.caption, c.caption) << c.index;
    }
}

TEST(FieldCatalogue, IndexMappingCoversEveryIndexFromBelowToAboveTheCatalogue)
{
    // Index ranges with their kind and the offset from index to variable.
    const struct {
        int first, last;
        FieldKind kind;
        int offset;
    } ranges[] = {
        {-1, 0, FieldKind::None, 0},        {1, 9, FieldKind::Character, 0},   {10, 10, FieldKind::None, 0},
        {11, 22, FieldKind::Character, -1}, {23, 31, FieldKind::Character, 0}, {33, 33, FieldKind::None, 0},
        {34, 62, FieldKind::Number, -33},   {63, 63, FieldKind::None, 0},      {64, 72, FieldKind::Date, -63},
        {73, 74, FieldKind::None, 0},
    };
    // Counts every index checked through the table, to prove the ranges leave no gap and do not
    // overlap.
    int covered = 0;
    for (const auto &r : ranges) {
        // The variable is index plus offset. Index 11 gives char variable 10, index 34 gives num 1
        // and index 64 gives date 1; a None index must give variable 0.
        for (int i = r.first; i <= r.last; ++i, ++covered) {
            const FieldRef m = fieldAt(i);
            EXPECT_EQ(m.kind, r.kind) << "index " << i;
            EXPECT_EQ(m.variable, r.kind == FieldKind::None ? 0 : i + r.offset) << "index " << i;
        }
    }
    // Index 32 breaks the pattern of its neighbours: index 31 maps to char.31, but 32 maps to
    // char.33. So it is left out of the table and checked alone.
    const FieldRef node32 = fieldAt(32);
    EXPECT_EQ(node32.kind, FieldKind::Character);
    EXPECT_EQ(node32.variable, 33);
    // The table covers -1..31 and 33..74, which is 75 indexes; with node 32 that makes all 76 from
    // -1 to 74.
    EXPECT_EQ(covered + 1, 76); // -1..74 with node 32 checked apart
    // Indexes far outside the catalogue fall to None rather than into any range.
    EXPECT_EQ(fieldAt(INT32_MIN).kind, FieldKind::None);
    EXPECT_EQ(fieldAt(INT32_MAX).kind, FieldKind::None);
}

} // namespace
