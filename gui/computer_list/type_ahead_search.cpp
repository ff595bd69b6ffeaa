#include "type_ahead_search.h"

std::optional<int> TypeAheadSearch::feed(const QString &text, int64_t timestampMs, int itemCount,
                                         const ItemText &itemText)
{
    startNewSearchAfterPause(timestampMs);
    m_typed += text;
    return find(itemCount, itemText);
}

std::optional<int> TypeAheadSearch::backspace(int64_t timestampMs, int itemCount, const ItemText &itemText)
{
    startNewSearchAfterPause(timestampMs);
    // Nothing typed is nothing to take back: the selection of a list with items stays, as a list
    // box keeps it. The empty list reports no item, as before.
    if (m_typed.isEmpty())
        return itemCount == 0 ? std::optional<int>(-1) : std::nullopt;
    m_typed.chop(1);
    if (m_typed.isEmpty())
        return -1;
    return find(itemCount, itemText);
}

void TypeAheadSearch::startNewSearchAfterPause(int64_t timestampMs)
{
    if (m_lastKeyMs && timestampMs - *m_lastKeyMs >= PauseMs)
        m_typed.clear();
    m_lastKeyMs = timestampMs;
}

std::optional<int> TypeAheadSearch::find(int itemCount, const ItemText &itemText) const
{
    for (int row = 0; row < itemCount; ++row)
        if (itemText(row).startsWith(m_typed, Qt::CaseInsensitive))
            return row;
    return std::nullopt;
}
