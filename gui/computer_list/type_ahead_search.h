#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// Type-ahead of a list: the characters typed since the last pause select the first item that
// begins with them, searching from the first item on. A pause of PauseMs or more starts a new
// search. The list itself stays with the caller, which passes its length and item texts.
class TypeAheadSearch {
public:
    static constexpr int64_t PauseMs = 500;
    using ItemText = std::function<QString(int row)>;

    // A typed character (or several). Gives the row of the first item that begins with everything
    // typed since the last pause, or std::nullopt when no item does.
    std::optional<int> feed(const QString &text, int64_t timestampMs, int itemCount, const ItemText &itemText);

    // Backspace: takes back the last typed character and searches again with the rest. Gives -1
    // (no item) when nothing typed is left, otherwise as feed. With nothing typed since the last
    // pause it gives std::nullopt (no change), or -1 when the list is empty.
    std::optional<int> backspace(int64_t timestampMs, int itemCount, const ItemText &itemText);

private:
    void startNewSearchAfterPause(int64_t timestampMs);
    std::optional<int> find(int itemCount, const ItemText &itemText) const;

    QString m_typed;
    std::optional<int64_t> m_lastKeyMs;
};
