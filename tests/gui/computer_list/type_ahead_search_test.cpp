/*
 * Drives TypeAheadSearch through scripted key presses, each with a time in milliseconds and the
 * row the search should answer. A key equal to Backspace goes to backspace() and any other text
 * goes to feed(). Both get the item count and a callback that reads an item's text by row. An
 * answer of NoMatch gives no row and leaves the selection as it is, while -1 clears it, as the
 * backspace cases show. A key 500 ms or more after the previous one starts a fresh search.
 */
#include "gui/computer_list/type_ahead_search.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The expected answer when the search gives no row; the selection is then left alone.
constexpr std::optional<int> NoMatch = std::nullopt;
const QString Backspace = "\b";

// One key press: its text, its time, and the answer expected right after it.
struct Key {
    QString text; // Backspace or the typed characters
    int64_t atMs;
    std::optional<int> expected;
};

struct Scenario {
    const char *name;
    QStringList items;
    std::vector<Key> keys;
};

// The case's name, not a dump of its bytes, in test output and ctest's test names.
void PrintTo(const Scenario &c, std::ostream *os)
{
    *os << c.name;
}

// Row 1 "12" comes before row 2 "123", and row 5 repeats "12", so a typed "1" or "12" must find
// row 1 and never row 5; row 4 "-7" checks a minus sign.
const QStringList Ids{"5", "12", "123", "130", "-7", "12", "50"};

class TypeAheadSearchTest : public testing::TestWithParam<Scenario> {};

TEST_P(TypeAheadSearchTest, SelectsTheFirstItemBeginningWithTheTypedText)
{
    const Scenario &scenario = GetParam();
    TypeAheadSearch search;
    // The search sees the items only through this callback and the count, reading a row's text
    // when it needs it.
    const auto itemText = [&](int row) { return scenario.items.at(row); };
    for (size_t i = 0; i < scenario.keys.size(); ++i) {
        const Key &key = scenario.keys[i];
        const auto row = key.text == Backspace ? search.backspace(key.atMs, scenario.items.size(), itemText)
                                               : search.feed(key.text, key.atMs, scenario.items.size(), itemText);
        // A mismatch does not stop the scenario, so every key is checked, and the key is named by
        // its index and text.
        EXPECT_EQ(row, key.expected) << "key " << i << " '" << key.text.toStdString() << "'";
    }
}

// Worked case NoMatchKeepsTheTypedText: "9" matches nothing, and "1" 100 ms later makes "91",
// which also matches nothing, so the failed text is kept rather than dropped. "5" at 700 ms comes
// 600 ms after the last key, starts over and finds row 0. The last argument names each test after
// its scenario.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeAheadSearchTest,
    testing::Values(
        Scenario{"FirstMatchFromTheTop", Ids, {{"1", 0, 1}}},
        // Typing the same start again finds the same first item, not the next one after it.
        Scenario{"RepeatAfterPauseStaysOnFirst", Ids, {{"1", 0, 1}, {"1", 600, 1}, {"1", 1200, 1}}},
        Scenario{"CharactersAccumulate", Ids, {{"1", 0, 1}, {"2", 100, 1}, {"3", 200, 2}}},
        Scenario{"LaterCharacterNarrowsToLaterItem", Ids, {{"1", 0, 1}, {"3", 100, 3}}},
        Scenario{"PauseJustUnderLimitContinues", Ids, {{"1", 0, 1}, {"3", 499, 3}}},
        Scenario{"PauseAtLimitStartsNewSearch", Ids, {{"1", 0, 1}, {"3", 500, NoMatch}}},
        Scenario{"PauseIsCountedFromTheLastKey", Ids, {{"1", 0, 1}, {"2", 400, 1}, {"3", 800, 2}}},
        Scenario{"NoMatchKeepsTheTypedText", Ids, {{"9", 0, NoMatch}, {"1", 100, NoMatch}, {"5", 700, 0}}},
        Scenario{"MinusSign", Ids, {{"-", 0, 4}, {"7", 100, 4}, {"8", 200, NoMatch}}},
        Scenario{"SeveralCharactersAtOnce", Ids, {{"50", 0, 6}}},
        Scenario{"BackspaceTakesBackOneCharacter", Ids, {{"1", 0, 1}, {"3", 100, 3}, {Backspace, 200, 1}}},
        Scenario{"BackspaceToNothingClearsTheSelection", Ids, {{"1", 0, 1}, {Backspace, 100, -1}}},
        // With nothing typed since the pause there is nothing to take back: the selection stays.
        Scenario{"BackspaceAfterPauseKeepsTheSelection", Ids, {{"1", 0, 1}, {"2", 100, 1}, {Backspace, 700, NoMatch}}},
        Scenario{"BackspaceWithNothingTypedKeepsTheSelection", Ids, {{Backspace, 0, NoMatch}, {"5", 100, 0}}},
        Scenario{"EmptyList", {}, {{Backspace, 0, -1}, {"5", 100, NoMatch}, {Backspace, 200, -1}}}),
    [](const testing::TestParamInfo<Scenario> &info) { return info.param.name; });

} // namespace
