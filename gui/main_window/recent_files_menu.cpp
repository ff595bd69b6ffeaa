/*
 * Builds the Open Recent menu from RecentFiles each time it is about to show. It adds one numbered
 * action per stored path, then a separator and Clear List. Triggering an entry first checks that
 * the file still exists. A missing file is dropped from the stored list and reported; any other
 * path goes to the open function.
 */
#include "gui/main_window/recent_files_menu.h"

#include <QDir>
#include <QFileInfo>
#include <QMenu>

RecentFilesMenu::RecentFilesMenu(QMenu *menu, Dialogs &dialogs, std::function<void(const QString &)> open)
    : QObject(menu), m_menu(menu), m_dialogs(dialogs), m_open(std::move(open))
{
    // Filled when about to show, so starting the program reads no settings for it.
    connect(m_menu, &QMenu::aboutToShow, this, &RecentFilesMenu::rebuild);
}

void RecentFilesMenu::add(const QString &fileName)
{
    m_files.add(fileName);
}

void RecentFilesMenu::rebuild()
{
    m_menu->clear();
    const QStringList files = m_files.files();
    for (qsizetype i = 0; i < files.size(); ++i) {
        // A '&' in a path is shown as itself, not taken as a mnemonic.
        QString shown = QDir::toNativeSeparators(files[i]);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        // Numbers run from i + 1. The list holds at most kMaximum entries, so the mnemonics are
        // the digits 1 to 8.
        QAction *entry = m_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
        const QString fileName = files[i];
        // The lambda captures the stored path, not the shown text. choose therefore gets the name
        // with its own separators and with single '&'.
        connect(entry, &QAction::triggered, this, [this, fileName] { choose(fileName); });
    }
    m_menu->addSeparator();
    QAction *clear = m_menu->addAction(QStringLiteral("&Clear List"));
    clear->setEnabled(!files.isEmpty());
    // This changes only the settings; the menu shows the empty list the next time it is rebuilt.
    connect(clear, &QAction::triggered, this, [this] { m_files.clear(); });
}

void RecentFilesMenu::choose(const QString &fileName)
{
    if (!QFileInfo::exists(fileName)) {
        m_files.remove(fileName);
        m_dialogs.showMessage(QStringLiteral("The License File \"%1\" no longer exists. It was removed from the list.")
                                  .arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    m_open(fileName);
}
