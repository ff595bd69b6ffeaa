// Opening a license file without the open dialog: Open Recent and a file dropped on the window.
#include "main_form_fixture.h"

#include "main_form/recent_files.h"
#include "main_form/recent_files_menu.h"

#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

// The one message the scripted dialogs record after a license opens. Tests compare the whole
// message list with it, so any other message also fails.
const QString kLoaded = "The License File loaded successfully!";

// Returns the menu's captions in order, with each separator written as "-". That lets a whole menu
// be compared with one list: an empty recent list reads {"-", "&Clear List"}.
QStringList entryCaptions(QMenu *menu)
{
    QStringList captions;
    for (const QAction *action : menu->actions())
        captions << (action->isSeparator() ? QString("-") : action->text());
    return captions;
}

// Rows count separators too. With eight files listed, row 8 is the separator and row 9 is "&Clear
// List".
QAction *entry(QMenu *menu, int row)
{
    return menu->actions().at(row);
}

TEST_F(ShownFormTest, OpenRecentListsTheLastEightFilesNewestFirst)
{
    // The menu is found by its type. The ASSERT ends the test if the form has none.
    auto *recent = form->findChild<RecentFilesMenu *>();
    ASSERT_NE(recent, nullptr);
    // The captions are read only after a rebuild from the stored list, and every later check does
    // the same.
    recent->rebuild();
    EXPECT_EQ(entryCaptions(form->mnuFileRecent), (QStringList{"-", "&Clear List"}));
    // With no files listed, row 1 is "&Clear List", and it starts disabled.
    EXPECT_FALSE(entry(form->mnuFileRecent, 1)->isEnabled());

    QStringList opened;
    // Nine opens, each path prepended, so the list runs newest first. Its last entry, f0.lf, is
    // the one the limit pushes out.
    for (int i = 0; i < 9; ++i) {
        opened.prepend(createLicense(QString("f%1.lf").arg(i)));
        openInForm(opened.front());
    }
    // Opened again, a file moves to the top instead of being listed twice.
    openInForm(opened.at(3));
    // The expected list is kept in step: index 3 is f5.lf, which the reopen puts at the front.
    opened.move(3, 0);
    recent->rebuild();
    QStringList expected;
    for (int i = 0; i < RecentFiles::kMaximum; ++i)
        expected << QString("&%1 %2").arg(i + 1).arg(opened[i]);
    expected << "-"
             << "&Clear List";
    EXPECT_EQ(entryCaptions(form->mnuFileRecent), expected);

    // Kept beside the default password, for the next run.
    EXPECT_EQ(QSettings("Quillmark", "Quillmark").value("RecentFiles").toStringList(), opened.mid(0, 8));

    // Eight files and the separator put "&Clear List" at row 9. Triggering it empties the menu and
    // shows no dialog.
    entry(form->mnuFileRecent, 9)->trigger();
    recent->rebuild();
    EXPECT_EQ(entryCaptions(form->mnuFileRecent), (QStringList{"-", "&Clear List"}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(ShownFormTest, ChoosingARecentFileAsksForThePasswordAndSkipsTheFileDialog)
{
    const QString first = createLicense("first.lf");
    // This name holds an '&' and the file takes the password "other", so the caption and the
    // password prompt can both be checked.
    const QString second = createLicense("a&b.lf", "other");
    openInForm(first);
    openInForm(second, "other");
    form->findChild<RecentFilesMenu *>()->rebuild();
    // The '&' is doubled in the caption so the menu shows it as a character rather than as a
    // shortcut marker.
    EXPECT_EQ(entry(form->mnuFileRecent, 0)->text(), "&1 " + folder + "a&&b.lf") << "'&' shown as itself";

    // The answer is scripted before the trigger, because the password prompt comes up while the
    // trigger runs.
    dialogs.answerInput(QString("tulipcab"));
    // Row 1 is first.lf, because second was opened last and sits at row 0.
    entry(form->mnuFileRecent, 1)->trigger();
    EXPECT_EQ(dialogs.inputRequests().size(), 1u);
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    EXPECT_TRUE(dialogs.scriptUsedUp()) << "no file dialog";
    // Reopening first.lf moves it back to the front of the stored list.
    EXPECT_EQ(RecentFiles().files(), (QStringList{first, second}));
}

TEST_F(ShownFormTest, ARecentFileThatIsGoneIsRemovedFromTheListWithAMessage)
{
    const QString kept = createLicense("kept.lf");
    const QString gone = createLicense("gone.lf");
    openInForm(gone);
    openInForm(kept);
    // The open file's path is kept here, to show that a failed pick leaves it open.
    const std::string openFile = form->license().file();
    ASSERT_TRUE(QFile::remove(gone));

    auto *recent = form->findChild<RecentFilesMenu *>();
    recent->rebuild();
    // Row 1 is gone.lf, since kept.lf was opened after it.
    entry(form->mnuFileRecent, 1)->trigger();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The License File \"" + gone + "\" no longer exists. It was removed from the list."});
    // Only the message is shown: no password prompt and no file dialog.
    EXPECT_EQ(dialogs.shown().size(), 1u) << "no password asked";
    EXPECT_EQ(form->license().file(), openFile) << "the open file stays open";
    EXPECT_EQ(RecentFiles().files(), QStringList{kept});
}

// A drag of the given files over the window and, when it is taken, the drop.
bool dropFiles(QWidget *window, const QList<QUrl> &urls)
{
    // The mime data lives on the stack. Both events point at it, and it outlives both sends.
    QMimeData data;
    data.setUrls(urls);
    const QPoint middle = window->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &enter);
    // When the window refuses the drag enter, no drop follows, as with a real drag.
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(middle), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window, &drop);
    return drop.isAccepted();
}

TEST_F(ShownFormTest, AFileDroppedOnTheWindowOpensAfterThePassword)
{
    // The form must accept drops at all; otherwise the drag enter would never reach it.
    EXPECT_TRUE(form->acceptDrops());
    const QString path = createLicense("dropped.lf");
    const QString other = createLicense("other.lf");

    const struct {
        const char *name;
        QList<QUrl> urls;
    } refused[] = {
        {"two files", {QUrl::fromLocalFile(path), QUrl::fromLocalFile(other)}},
        {"not a local file", {QUrl("https://example.org/x.lf")}},
        {"no file", {}},
    };
    // Each case must be refused, at the enter or at the drop.
    for (const auto &c : refused) {
        EXPECT_FALSE(dropFiles(form.get(), c.urls)) << c.name;
        // Running queued events lets any open a refused drop had queued show its dialog before the
        // check.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialogs.shown().empty()) << c.name;
    }

    dialogs.answerInput(QString("tulipcab"));
    ASSERT_TRUE(dropFiles(form.get(), {QUrl::fromLocalFile(path)}));
    // Right after the drop, nothing has been shown: the open is queued and runs only when events
    // are processed.
    EXPECT_TRUE(dialogs.shown().empty()) << "the open waits until the drop is over";
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    EXPECT_TRUE(form->license().isOpen());
    // A dropped file joins the recent list just as one opened from the menu does.
    EXPECT_EQ(RecentFiles().files(), QStringList{path});
}

} // namespace
