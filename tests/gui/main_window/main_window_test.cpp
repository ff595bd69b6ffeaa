/*
 * Tests of the main window as built over a temporary program folder, with scripted dialogs and an
 * exit function that only records its status. The first group checks the designed controls, window
 * and tree settings, the 73-node catalogue tree, menus, hot tracking, focus order, first placement
 * and the About text. Showing the window writes a CR LF template of the catalogue into the program
 * folder, or into XDG_RUNTIME_DIR/quillmark when that folder is missing. The layout follows the
 * window only while a template exists. Closing or Quit deletes temp and temp2, closes an open
 * license and exits with status 1.
 */
#include "main_form_fixture.h"

#include "license_model/field_catalogue.h"
#include "support/scoped_environment.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

// Shows the widget and waits until the window system has exposed it, so geometry and grabs read
// the real on-screen state.
void waitShown(QWidget *widget)
{
    widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget));
}

// Geometry is relative to each parent and comes from the design, not the layout rule: at 335 x 433
// the rule gives a 325-wide tree, so 321 shows that no layout has run yet.
TEST_F(MainFormTest, ControlsSitWhereDesigned)
{
    const struct {
        const char *name;
        QWidget *parent;
        QRect geometry;
    } controls[] = {
        {"TreeView", form->centralWidget(), {0, 0, 321, 281}}, {"grpValues", form->centralWidget(), {0, 280, 327, 97}},
        {"txtValue", form->grpValues, {8, 24, 305, 21}},       {"btnRead", form->grpValues, {8, 56, 145, 25}},
        {"btnWrite", form->grpValues, {176, 56, 137, 25}},
    };
    for (const auto &c : controls) {
        // findChild matches objectName at any depth, so renaming a control breaks this lookup and
        // the assertion stops the test.
        const auto *widget = form->findChild<QWidget *>(c.name);
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->parentWidget(), c.parent) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
    }
    EXPECT_EQ(form->grpValues->title(), "Values");
    EXPECT_EQ(form->txtValue->text(), "");
    EXPECT_EQ(form->btnRead->text(), "Read Selected");
    EXPECT_EQ(form->btnWrite->text(), "Write Changes");
}

TEST_F(MainFormTest, WindowAndTreeSettings)
{
    EXPECT_EQ(form->windowTitle(), "Quillmark Utility");
    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pointSize(), 8);
    // The window background takes the button colour.
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    // The 1 x 1 minimum matches the smallest size FormCanResize accepts.
    EXPECT_EQ(form->minimumSize(), QSize(1, 1));
    EXPECT_EQ(form->size(), QSize(335, 433));

    const QTreeWidget *tree = form->TreeView;
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->indentation(), 19);
    EXPECT_EQ(tree->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_TRUE(tree->uniformRowHeights());
    EXPECT_TRUE(tree->hasMouseTracking());
    // Nothing is selected at start; SelectedIndex, LastResult and the read slots all begin at
    // zero.
    EXPECT_EQ(tree->currentItem(), nullptr);

    EXPECT_EQ(form->SelectedIndex, 0);
    EXPECT_EQ(form->LastResult, 0);
    EXPECT_EQ(form->NumberValue, 0);
    EXPECT_EQ(form->DateParts, (std::array<int32_t, 3>{0, 0, 0}));
    // The character slot is a 51-byte array, zero-filled before any read.
    EXPECT_EQ(sizeof form->CharValue, 51u);
    EXPECT_EQ(QByteArray(form->CharValue, 51), QByteArray(51, '\0'));
}

TEST_F(MainFormTest, TreeHoldsTheCatalogueCollapsedWithoutPictures)
{
    const auto &items = form->treeItems();
    // 73 nodes: 3 groups, 22 + 29 + 9 direct children, and 10 more under node 10 (3 + 22 + 29 + 9
    // + 10 = 73).
    ASSERT_EQ(items.size(), 73u);
    ASSERT_EQ(form->TreeView->topLevelItemCount(), 3);
    EXPECT_EQ(form->TreeView->topLevelItem(0)->childCount(), 22);
    EXPECT_EQ(items[10]->childCount(), 10);
    EXPECT_EQ(form->TreeView->topLevelItem(1)->childCount(), 29);
    EXPECT_EQ(form->TreeView->topLevelItem(2)->childCount(), 9);
    const auto nodes = form->treeNodes();
    for (size_t i = 0; i < items.size(); ++i) {
        // The catalogue row at index i must match tree node i, so the catalogue is kept in the
        // tree's depth-first order.
        const auto &row = fieldCatalogue()[i];
        EXPECT_EQ(nodes[i], (TreeTextNode{row.level, row.caption})) << i;
        EXPECT_FALSE(items[i]->isExpanded()) << i;
        EXPECT_TRUE(items[i]->icon(0).isNull()) << i;
    }
    // Depth-first order: node 11 is the first child of group 10, node 21 its next sibling.
    EXPECT_EQ(items[11]->parent(), items[10]);
    // Group 10 holds nodes 11 to 20, so node 21 is the next child of top group 0, not of group 10.
    EXPECT_EQ(items[21]->parent(), items[0]);
}

TEST_F(MainFormTest, MenuCaptionsShortcutsAndPictures)
{
    // The menu bar is MainMenu1 itself, holding File, Tools and Help in that order.
    EXPECT_EQ(form->menuBar(), form->MainMenu1);
    const QList<QAction *> bar = form->MainMenu1->actions();
    ASSERT_EQ(bar.size(), 3);
    EXPECT_EQ(bar[0]->menu(), form->mnuFile);
    EXPECT_EQ(bar[1]->menu(), form->mnuTools);
    EXPECT_EQ(bar[2]->menu(), form->mnuHelp);
    EXPECT_EQ(form->mnuFile->title(), "&File");
    EXPECT_EQ(form->mnuTools->title(), "&Tools");
    EXPECT_EQ(form->mnuHelp->title(), "&Help");
    // The designed items keep their order; the commands added since stand around them.
    EXPECT_EQ(form->mnuFile->actions(),
              (QList<QAction *>{form->mnuFileNew, form->mnuFileNewFromThis, form->mnuFileOpen,
                                form->mnuFileRecent->menuAction(), form->mnuFileReload, form->mnuFileChangePassword,
                                form->mnuFileSep1, form->mnuFileQuit}));
    EXPECT_TRUE(form->mnuFileSep1->isSeparator());
    EXPECT_EQ(form->mnuTools->actions(), (QList<QAction *>{form->mnuToolsAuthComps, form->mnuToolsExport,
                                                           form->mnuToolsIssuerKey, form->mnuToolsPortfolio}));
    EXPECT_EQ(form->mnuHelp->actions(), QList<QAction *>{form->mnuHelpAbout});

    const struct {
        QAction *action;
        const char *caption;
        QKeySequence shortcut;
        bool picture;
    } items[] = {
        {form->mnuFileOpen, "&Open License File", QKeySequence("Ctrl+O"), true},
        {form->mnuFileReload, "&Reload License File", QKeySequence("Ctrl+R"), false},
        {form->mnuFileQuit, "&Quit", QKeySequence("Ctrl+Q"), false},
        {form->mnuFileNew, "&New License File...", QKeySequence("Ctrl+N"), false},
        {form->mnuFileNewFromThis, "New License from &This One...", QKeySequence(), false},
        {form->mnuFileRecent->menuAction(), "Open Rec&ent", QKeySequence(), false},
        {form->mnuFileChangePassword, "&Change Password...", QKeySequence(), false},
        {form->mnuToolsAuthComps, "&Authorized Computers...", QKeySequence(), false},
        {form->mnuToolsExport, "E&xport License File Data", QKeySequence(), false},
        {form->mnuToolsIssuerKey, "Issuer &Key...", QKeySequence(), false},
        {form->mnuToolsPortfolio, "&Portfolio...", QKeySequence(), false},
        {form->mnuHelpAbout, "&About", QKeySequence(), false},
    };
    // Only the Open command carries a picture; every other item must have a null icon.
    for (const auto &item : items) {
        EXPECT_EQ(item.action->text(), item.caption);
        EXPECT_EQ(item.action->shortcut(), item.shortcut) << item.caption;
        EXPECT_EQ(!item.action->icon().isNull(), item.picture) << item.caption;
    }
    // Picture 1 of the six, each drawn at 16 x 16.
    EXPECT_EQ(form->mnuFileOpen->icon().cacheKey(), form->Images[1].cacheKey());
    // Each picture offers exactly one size, 16 x 16.
    for (const QIcon &picture : form->Images) {
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.availableSizes(), QList<QSize>{QSize(16, 16)});
    }
    // Pictures 0 and 1 must differ in pixels, not merely be distinct icon objects.
    EXPECT_NE(form->Images[0].pixmap(16).toImage(), form->Images[1].pixmap(16).toImage());
}

// Hot tracking: the row under the pointer looks different from the same row without it, and only
// that row changes.
TEST_F(MainFormTest, RowUnderThePointerIsHighlighted)
{
    waitShown(form.get());
    QWidget *viewport = form->TreeView->viewport();
    const QRect row = form->TreeView->visualItemRect(form->treeItems()[33]);
    const QRect otherRow = form->TreeView->visualItemRect(form->treeItems()[0]);
    // With the tree collapsed only the group rows show, so the bottom-right corner is empty and
    // the grab has no hovered row.
    QTest::mouseMove(viewport, QPoint(viewport->width() - 2, viewport->height() - 2));
    const QImage before = viewport->grab().toImage();

    QTest::mouseMove(viewport, row.center());
    // Lets the hover repaint happen before the grab.
    QCoreApplication::processEvents();
    const QImage hovered = viewport->grab().toImage();
    EXPECT_NE(hovered.copy(row), before.copy(row));
    EXPECT_EQ(hovered.copy(otherRow), before.copy(otherRow));

    // Moving away must restore the row exactly as it was before hovering.
    QTest::mouseMove(viewport, QPoint(viewport->width() - 2, viewport->height() - 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(viewport->grab().toImage().copy(row), before.copy(row));
}

TEST_F(MainFormTest, FocusMovesFromTheTreeToTheEditAndTheButtons)
{
    // Walks the focus chain from the tree and keeps only the four stops; the size cap and the
    // return to the tree end the walk even if a stop is missing.
    const QList<QWidget *> stops{form->TreeView, form->txtValue, form->btnRead, form->btnWrite};
    QList<QWidget *> order{form->TreeView};
    for (QWidget *w = form->TreeView->nextInFocusChain(); w != form->TreeView && order.size() < 4;
         w = w->nextInFocusChain()) {
        if (stops.contains(w))
            order << w;
    }
    EXPECT_EQ(order, stops);
}

TEST_F(MainFormTest, FirstShownAtItsDesignedPlaceAndSize)
{
    waitShown(form.get());
    // The frame, not the client area, lands at 379,126 with the designed outer size 335 x 433.
    EXPECT_EQ(form->frameGeometry(), QRect(379, 126, 335, 433));
    // Fitting the frame around the designed outer size lays nothing out.
    QCoreApplication::processEvents();
    // Still the designed 321-wide tree: fitting the frame to the designed size does not run the
    // layout rule.
    EXPECT_EQ(form->TreeView->geometry(), QRect(0, 0, 321, 281));
    EXPECT_EQ(form->btnWrite->geometry(), QRect(176, 56, 137, 25));
}

TEST_F(MainFormTest, AboutShowsTitleAndVersionSeparatedByLineFeedAndCarriageReturn)
{
    form->mnuHelpAbout->trigger();
    // Line feed comes before carriage return in the About text.
    EXPECT_EQ(dialogs.messages(), QStringList{"Quillmark Utility\n\rVersion 2.0"});
}

// ---- Template file ----

QList<QByteArray> templateLines(const QString &path)
{
    // Reads the template and checks its line endings: each LF must belong to a CR LF, as counted,
    // and the file must end in one.
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n")) << "every line ends in CR LF";
    // Splitting "A\r\nB\r\n" on LF gives "A\r", "B\r" and an empty tail; dropping the tail and
    // chopping each CR leaves "A" and "B".
    QList<QByteArray> lines = bytes.split('\n');
    lines.removeLast();
    for (auto &line : lines)
        line.chop(1);
    return lines;
}

TEST_F(MainFormTest, ShowReplacesTheTemplateWithTheCatalogue)
{
    // A 5000-byte stale file must be replaced, not appended to or kept, when the window shows.
    QFile stale(templatePath());
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(5000, 'x'));
    stale.close();

    waitShown(form.get());
    EXPECT_TRUE(dialogs.shown().empty());
    const QList<QByteArray> lines = templateLines(templatePath());
    ASSERT_EQ(lines.size(), 73);
    // Each line's leading tabs give its tree level: 0 for a group, 2 for a field inside node 10.
    EXPECT_EQ(lines[0], "Character Fields");
    EXPECT_EQ(lines[1], "\tCompany Name");
    EXPECT_EQ(lines[11], "\t\tField 1");
    EXPECT_EQ(lines[33], "Number Fields");
    EXPECT_EQ(lines[72], "\tUser-Defined Field 5");
}

// A program folder the user cannot write, as an installed package's: the template goes to the
// user's private folder, without an error box, and everything else works as usual.
TEST_F(MainFormTest, ProgramFolderThatCannotBeWrittenKeepsTheTemplateInAPrivateFolder)
{
    QTemporaryDir runtime;
    // The private folder comes from XDG_RUNTIME_DIR, pointed at a temporary directory so the run
    // leaves nothing behind.
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
    const QString privateTemplate = runtime.path() + "/quillmark/temp";
    const QString missing = folder + "no such folder/";
    TMainForm other(dialogs, missing);
    std::vector<int> statuses;
    other.setExitFunction([&](int status) { statuses.push_back(status); });
    waitShown(&other);
    EXPECT_TRUE(dialogs.shown().empty());
    EXPECT_EQ(templateLines(privateTemplate).size(), 73);

    // Shrinking by the frame margins makes the outer size 500 x 600; the 490 x 448 tree then shows
    // that the layout is on, since a template exists in the private folder.
    other.resize(QSize(500, 600).shrunkBy(other.windowHandle()->frameMargins()));
    QCoreApplication::processEvents();
    EXPECT_EQ(other.TreeView->geometry(), QRect(0, 0, 490, 448));

    dialogs.answerInput("tulipcab");
    dialogs.confirmFile(createLicense("a.lf"));
    other.mnuFileOpenClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"The License File loaded successfully!"});
    EXPECT_TRUE(dialogs.errors().isEmpty());
    EXPECT_EQ(other.treeItems().size(), 73u);

    other.close();
    // Closing exits with status 1 and deletes the private template too.
    EXPECT_EQ(statuses, std::vector<int>{1});
    EXPECT_FALSE(QFileInfo::exists(privateTemplate));
}

TEST_F(MainFormTest, TemplateThatCannotBeWrittenAnywhereIsReportedAndTheLayoutStaysOff)
{
    QTemporaryDir runtime;
    // A plain file named quillmark blocks the private folder from being made.
    QFile blocker(runtime.path() + "/quillmark");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ScopedEnvironment xdg("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData());
    // Something named "temp" that is no template: a folder.
    ASSERT_TRUE(QDir(folder).mkdir("temp"));

    TMainForm other(dialogs, folder);
    other.setExitFunction([](int) {});
    waitShown(&other);
    // The failure is reported once as an error naming the private folder, and the window stays
    // shown.
    EXPECT_EQ(dialogs.errors(),
              QStringList{"Cannot use folder \"" + runtime.path() + "/quillmark\". It is not a folder."});
    EXPECT_TRUE(other.isVisible());

    other.resize(600, 700);
    QCoreApplication::processEvents();
    // Without a template the resize leaves the designed geometry in place.
    EXPECT_EQ(other.TreeView->geometry(), QRect(0, 0, 321, 281));
    EXPECT_EQ(other.btnWrite->geometry(), QRect(176, 56, 137, 25));
}

// Two copies started from one folder: the first to close leaves the template to the other.
TEST_F(MainFormTest, ClosingOneOfTwoCopiesLeavesTheOtherAbleToFill)
{
    TMainForm second(dialogs, folder);
    second.setExitFunction([](int) {});
    waitShown(form.get());
    waitShown(&second);

    // The first copy to close still exits with status 1 but leaves the template, so the second
    // copy can still fill its tree from it.
    form->close();
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
    EXPECT_TRUE(QFile::exists(templatePath()));

    dialogs.answerInput("tulipcab");
    dialogs.confirmFile(createLicense("a.lf"));
    second.mnuFileOpenClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"The License File loaded successfully!"});
    EXPECT_TRUE(dialogs.errors().isEmpty());
    EXPECT_EQ(second.treeItems().size(), 73u);

    second.close();
    // The last copy to close removes the template.
    EXPECT_FALSE(QFile::exists(templatePath()));
}

// ---- Resizing ----

TEST_F(MainFormTest, LayoutFollowsTheWindowOnlyWhileTheTemplateExists)
{
    // Before the first showing there is no template: nothing moves.
    form->resize(500, 600);
    // Calls the resize handler directly; before the first showing there is no template, so nothing
    // moves.
    form->FormResize();
    EXPECT_EQ(form->TreeView->geometry(), QRect(0, 0, 321, 281));
    EXPECT_EQ(form->txtValue->geometry(), QRect(8, 24, 305, 21));

    waitShown(form.get());
    // The rule takes the outer size, frame included.
    form->resize(QSize(500, 600).shrunkBy(form->windowHandle()->frameMargins()));
    QCoreApplication::processEvents();
    ASSERT_EQ(form->frameGeometry().size(), QSize(500, 600));
    EXPECT_EQ(form->TreeView->geometry(), QRect(0, 0, 490, 448));
    EXPECT_EQ(form->grpValues->geometry(), QRect(0, 448, 490, 97));
    EXPECT_EQ(form->txtValue->geometry(), QRect(92, 24, 305, 21));
    EXPECT_EQ(form->btnRead->geometry(), QRect(92, 56, 145, 25));
    EXPECT_EQ(form->btnWrite->geometry(), QRect(252, 56, 137, 25));
}

TEST_F(MainFormTest, TemplateLeftByAnEarlierRunSwitchesTheLayoutOnBeforeTheShowing)
{
    QFile left(templatePath());
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    form->resize(400, 500);
    form->FormResize();
    // An empty file left in the folder counts as a template: 400 x 500 gives a 390 x 348 tree and
    // Write at (390 - 305) / 2 + 160 = 202.
    EXPECT_EQ(form->TreeView->geometry(), QRect(0, 0, 390, 348));
    EXPECT_EQ(form->btnWrite->geometry(), QRect(202, 56, 137, 25));
}

TEST_F(MainFormTest, SizesOfZeroOrLessAreRefused)
{
    waitShown(form.get());
    // A zero size must be refused, leaving at least one pixel each way.
    form->resize(0, 0);
    QCoreApplication::processEvents();
    EXPECT_GE(form->width(), 1);
    EXPECT_GE(form->height(), 1);
}

// ---- End of run ----

TEST_F(MainFormTest, ClosingDeletesTheTemplateFilesAndEndsWithStatusOne)
{
    waitShown(form.get());
    // temp2 is deleted on close as well as temp.
    QFile temp2(folder + "temp2");
    ASSERT_TRUE(temp2.open(QIODevice::WriteOnly));
    temp2.close();
    ASSERT_TRUE(QFile::exists(templatePath()));

    form->close();
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
    EXPECT_FALSE(QFile::exists(templatePath()));
    EXPECT_FALSE(QFile::exists(folder + "temp2"));
    // Ending the run shows no dialog.
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(MainFormTest, QuitEndsTheRunLikeTheCloseBox)
{
    waitShown(form.get());
    // Quit takes the close path: status 1, template gone, window hidden.
    form->mnuFileQuit->trigger();
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
    EXPECT_FALSE(QFile::exists(templatePath()));
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, ClosingClosesAnOpenLicenseFile)
{
    const QString path = createLicense("a.lf");
    // Show writes the template before the open command runs.
    form->Show();
    openInForm(path);
    form->close();
    EXPECT_FALSE(form->license().isOpen());
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
}

TEST_F(MainFormTest, FilesThatCannotBeDeletedAreLeftSilently)
{
    // A folder named "temp" with something inside cannot be removed as a file.
    ASSERT_TRUE(QDir(folder).mkpath("temp/inner"));
    QFile temp2(folder + "temp2");
    ASSERT_TRUE(temp2.open(QIODevice::WriteOnly));
    temp2.close();
    form->close();
    EXPECT_TRUE(QFileInfo::exists(templatePath()));
    EXPECT_FALSE(QFile::exists(folder + "temp2"));
    EXPECT_EQ(exitStatuses, std::vector<int>{1});
    EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace
