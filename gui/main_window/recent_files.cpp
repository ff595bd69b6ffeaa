/*
 * Keeps the recent-file list in the program settings under one key. Each public call reads the
 * stored list afresh through readList, edits it, and stores it back through writeList, so no copy
 * of the list lives between calls.
 */
#include "gui/main_window/recent_files.h"

#include "gui/kit/program_settings.h"

#include <QFileInfo>

namespace {

const QString kKey = QStringLiteral("RecentFiles");

QStringList readList(const QSettings &settings)
{
    // Entries are cleaned on every read. Empty names and repeats are dropped (the first kept),
    // then the list is cut to kMaximum, so a hand-edited setting of 12 entries yields 8.
    QStringList files = settings.value(kKey).toStringList();
    files.removeAll(QString());
    files.removeDuplicates();
    return files.mid(0, RecentFiles::kMaximum);
}

void writeList(QSettings &settings, const QStringList &files)
{
    // An empty list removes the key instead of storing an empty value.
    if (files.isEmpty())
        settings.remove(kKey);
    else
        settings.setValue(kKey, files);
}

} // namespace

QStringList RecentFiles::files() const
{
    return readList(programSettings());
}

void RecentFiles::add(const QString &fileName)
{
    const QString path = QFileInfo(fileName).absoluteFilePath();
    auto settings = programSettings();
    QStringList list = readList(settings);
    // Removing before prepending keeps one entry per path: adding the third entry again moves it
    // first.
    list.removeAll(path);
    list.prepend(path);
    writeList(settings, list.mid(0, kMaximum));
}

void RecentFiles::remove(const QString &fileName)
{
    auto settings = programSettings();
    QStringList list = readList(settings);
    list.removeAll(fileName);
    writeList(settings, list);
}

void RecentFiles::clear()
{
    auto settings = programSettings();
    writeList(settings, {});
}
