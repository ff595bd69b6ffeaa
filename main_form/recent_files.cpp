/*
 * Stores the recent-files list as a string list in the program's settings, most recent first and
 * at most kMaximum entries long.
 */
#include "main_form/recent_files.h"

#include <QFileInfo>
#include <QSettings>

namespace {

const QString kKey = QStringLiteral("RecentFiles");

QSettings settings()
{
    return QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
}

} // namespace

QStringList RecentFiles::files() const
{
    // Empty entries and duplicates are dropped on every read, whatever the stored list holds.
    QStringList files = settings().value(kKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    return files.mid(0, kMaximum);
}

void RecentFiles::add(const QString &fileName)
{
    // Paths are stored absolute, so a file added again under a relative name replaces its earlier
    // entry.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QStringList list = files();
    list.removeAll(path);
    list.prepend(path);
    store(list.mid(0, kMaximum));
}

void RecentFiles::remove(const QString &fileName)
{
    QStringList list = files();
    // remove matches the given text exactly, without making it absolute first.
    list.removeAll(fileName);
    store(list);
}

void RecentFiles::clear()
{
    store({});
}

void RecentFiles::store(const QStringList &files)
{
    auto s = settings();
    // An empty list deletes the key instead of storing an empty value.
    if (files.isEmpty())
        s.remove(kKey);
    else
        s.setValue(kKey, files);
}
