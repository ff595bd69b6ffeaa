/*
 * qtNameFilters turns a filter of names and patterns separated by '|' into Qt's "name (patterns)"
 * entries. The patterns are split at ';', joined by blanks, and "*.*" is written as "*". The
 * second test checks that a file dialog built from such a filter applies those patterns.
 */
#include "gui/kit/dialog_widgets.h"
#include "gui/kit/file_filter.h"

#include <QFileSystemModel>

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace {

// The name holds "*ini", unlike its pattern "*.ini", and the blanks around the bars stay in the
// names of the entries.
const QString licenseFilter = "License Files (*.lf;*ini) |*.lf;*.ini| All Files (*.*) | *.*";
const QString textFilter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";

TEST(QtNameFilters, KeepsNamesAndListsPatterns)
{
    // Empty patterns from ";;" or a trailing ';' are dropped, and a last name without patterns
    // gives no entry.
    struct {
        QString filter;
        QStringList expected;
    } const cases[] = {
        {licenseFilter, {"License Files (*.lf;*ini)  (*.lf *.ini)", " All Files (*.*)  (*)"}},
        {textFilter, {"Text Files (*.txt) (*.txt)", "All Files (*.*) (*)"}},
        {"Mixed| *.a ;; *.b ;|Any|*", {"Mixed (*.a *.b)", "Any (*)"}},
        {"Docs|*.doc|Dangling", {"Docs (*.doc)"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(qtNameFilters(c.filter), c.expected) << c.filter.toStdString();
}

// The file dialog must read our patterns, not the "(...)" inside an entry's name.
TEST(QtNameFilters, FileDialogListsTheEntryPatterns)
{
    const auto dialog = makeFileDialog({"Open License File", licenseFilter, {}}, QFileDialog::AcceptOpen, nullptr);
    auto *model = dialog->findChild<QFileSystemModel *>();
    ASSERT_NE(model, nullptr);
    const QStringList entries = dialog->nameFilters();
    ASSERT_EQ(entries.size(), 2);

    // Selecting an entry must give the listing model the patterns after the name, not "*ini" from
    // inside it.
    dialog->selectNameFilter(entries[0]);
    EXPECT_EQ(model->nameFilters(), (QStringList{"*.lf", "*.ini"}));
    dialog->selectNameFilter(entries[1]);
    EXPECT_EQ(model->nameFilters(), QStringList{"*"});
}

} // namespace
