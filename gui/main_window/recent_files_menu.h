#pragma once

#include "gui/kit/dialogs.h"
#include "gui/main_window/recent_files.h"

#include <QObject>

#include <functional>

class QMenu;

// The Open Recent menu: one entry per recent license file ("&1 /path/file.lf" and on) and "Clear
// List". Choosing a file that no longer exists removes it from the list and says so; any other
// choice goes to the open function.
class RecentFilesMenu : public QObject {
    Q_OBJECT

public:
    RecentFilesMenu(QMenu *menu, Dialogs &dialogs, std::function<void(const QString &)> open);

    // Notes a file that was opened or created.
    void add(const QString &fileName);
    // Fills the menu from the list as it stands. It runs each time the menu is about to show, and
    // only then: an entry must not be deleted while its own trigger is being handled.
    void rebuild();

private:
    void choose(const QString &fileName);

    QMenu *m_menu;
    Dialogs &m_dialogs;
    std::function<void(const QString &)> m_open;
    RecentFiles m_files;
};
