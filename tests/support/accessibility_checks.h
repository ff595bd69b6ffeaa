#pragma once

#include <QAccessible>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

// Checks the accessibility tests of the windows share: unnamed elements and mnemonics.

// The focusable, visible elements below iface that have no accessible name, by role and path;
// elements valueOnly accepts are read with what holds them (a table's cells) and are left out.
inline void collectUnnamed(QAccessibleInterface *iface, const QString &path, QStringList &unnamed,
                           const std::function<bool(QAccessibleInterface *)> &valueOnly)
{
    if (!iface)
        return;
    const QAccessible::State state = iface->state();
    if (state.focusable && !state.invisible && !valueOnly(iface) && iface->text(QAccessible::Name).trimmed().isEmpty())
        unnamed << QString("%1 (role %2)").arg(path).arg(int(iface->role()));
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), path + "/" + QString::number(i), unnamed, valueOnly);
}

// The mnemonic of a caption ("E&xport" gives 'x'), or an empty text without one.
inline QString mnemonic(const QString &caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] != '&')
            return caption.mid(i + 1, 1).toLower();
        ++i; // "&&" is a plain '&'
    }
    return {};
}

// Captions that lack a mnemonic or share one with another caption of the same list.
inline QStringList mnemonicProblems(const QStringList &captions)
{
    QStringList problems;
    QMap<QString, QString> taken;
    for (const QString &caption : captions) {
        const QString key = mnemonic(caption);
        if (key.isEmpty())
            problems << "no mnemonic: " + caption;
        else if (taken.contains(key))
            problems << QString("'%1' of %2 also in %3").arg(key, caption, taken[key]);
        else
            taken[key] = caption;
    }
    return problems;
}
