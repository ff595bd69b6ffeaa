#pragma once

#include <QStringList>

// The license files opened or created last, newest first, kept in the program's settings beside
// the default password ("RecentFiles"). Each call reads the settings afresh, so two running
// programs do not undo each other's entries.
class RecentFiles {
public:
    static constexpr int kMaximum = 8;

    QStringList files() const;
    // Puts a file first (by its absolute path), dropping an older entry of it and the oldest beyond
    // kMaximum.
    void add(const QString &fileName);
    void remove(const QString &fileName);
    void clear();
};
