/*
 * Checks reading and writing the selected tree node's value against a real license file.
 * SelectedFieldTest stores one value of each kind, opens the file in the window, then drives Read,
 * Write Changes and Export through SelectedIndex and the buttons. It compares the "Values" box
 * title, the node caption, the recorded dialogs and what a separate handle reads back.
 * TreeEventsTest shows the window and sends real clicks and key presses to the tree, checking
 * which events change SelectedIndex and when a read, or the request to open a file first, follows.
 * localDate and storedText build the expected texts.
 */
#include "main_form_fixture.h"

#include "gui/kit/date_conversion.h"
#include "gui/main_window/slot_text.h"

#include <QApplication>
#include <QDate>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// A date written the way this machine's locale reads it, with or without the year.
QString localDate(int year, int month, int day, bool withYear = true)
{
    // The shape gives the order of the parts and their separator, so the expected text follows the
    // machine's locale and not a fixed pattern.
    const DateShape shape = systemDateShape();
    QList<int> parts;
    switch (shape.order) {
    case DateShape::Order::MonthDayYear:
        parts = {month, day, year};
        break;
    case DateShape::Order::DayMonthYear:
        parts = {day, month, year};
        break;
    case DateShape::Order::YearMonthDay:
        parts = {year, month, day};
        break;
    }
    // Drops the first part equal to the year; in month-day-year order with "/", localDate(2000, 3,
    // 14, false) gives "3/14".
    if (!withYear)
        parts.removeOne(year);
    QStringList texts;
    for (const int part : parts)
        texts << QString::number(part);
    return texts.join(shape.separator);
}

// The value a node's field holds in the license file, read through a handle of its own.
QString storedText(const QString &path, int node)
{
    // Uses a handle of its own, not the window's, so the result is what is on disk after the
    // window's write.
    const int32_t handle = MainFormTest::rawOpen(path);
    const FieldRef field = fieldAt(node);
    int32_t number = 0;
    std::array<int32_t, 3> date{};
    char chars[kCharSlotSize]{};
    switch (field.kind) {
    case FieldKind::Character:
        EXPECT_EQ(vl_getvarchar(handle, field.variable, chars), VL_OK);
        break;
    case FieldKind::Number:
        EXPECT_EQ(vl_getvarnum(handle, field.variable, &number), VL_OK);
        break;
    case FieldKind::Date:
        EXPECT_EQ(vl_getvardate(handle, field.variable, &date[0], &date[1], &date[2]), VL_OK);
        break;
    // Group nodes have no field, so valueText receives only the zeroed buffers.
    case FieldKind::None:
        break;
    }
    vl_lfclose(handle);
    // Formats the value the way the window does, for example "1/2/2003" for a date and "1:1:1" for
    // a time, so cases can compare texts.
    return valueText(field.kind, node, number, date, chars);
}

// A license file with a value in every kind, opened and filled in the window.
class SelectedFieldTest : public ShownFormTest {
protected:
    // Stores character 1, numbers 1 and 2, and dates 1 and 4; node 64 then shows date variable 1
    // as "1/2/2003", and node 67 shows variable 4 as the time "1:1:1".
    void SetUp() override
    {
        ShownFormTest::SetUp();
        path = createLicense("values.lf");
        const int32_t setup = rawOpen(path);
        ASSERT_EQ(vl_setvarchar(setup, 1, kLongOld), VL_OK);
        ASSERT_EQ(vl_setvarnum(setup, 1, 5), VL_OK);
        ASSERT_EQ(vl_setvarnum(setup, 2, 42), VL_OK);
        ASSERT_EQ(vl_setvardate(setup, 1, 1, 2, 2003), VL_OK);
        ASSERT_EQ(vl_setvardate(setup, 4, 1, 1, 1), VL_OK);
        vl_lfclose(setup);
        openInForm(path);
    }

    // Long, and holding " - ", the same text that separates a caption from its value, so a short
    // value written after it must replace it whole.
    static constexpr const char *kLongOld = "An old value that runs long - with a dash inside";
    QString path;
};

TEST_F(SelectedFieldTest, ReadSelectedShowsTheStoredValueByKind)
{
    // The title is "Values: " followed by the text and the variable number in brackets; the node
    // number and the variable differ, so node 22 is variable 21 and node 34 is number 1, while
    // node 72's date was never set and reads 0/0/0.
    const struct {
        int node;
        QString title;
        QString text;
    } cases[] = {
        {1, QString("Values: %1 [1]").arg(kLongOld), kLongOld},
        {2, "Values:  [2]", ""},
        {22, "Values:  [21]", ""},
        {34, "Values: 5 [1]", "5"},
        {35, "Values: 42 [2]", "42"},
        {64, "Values: 1/2/2003 [1]", "1/2/2003"},
        {67, "Values: 1:1:1 [4]", "1:1:1"},
        {72, "Values: 0/0/0 [9]", "0/0/0"},
    };
    for (const auto &c : cases) {
        form->SelectedIndex = c.node;
        // Filled first so that a read which leaves the field unchanged is noticed.
        form->txtValue->setText("left over");
        form->btnRead->click();
        EXPECT_EQ(form->grpValues->title(), c.title) << c.node;
        EXPECT_EQ(form->txtValue->text(), c.text) << c.node;
        EXPECT_EQ(form->LastResult, VL_OK);
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(SelectedFieldTest, ReadAndWriteDoNothingOnGroupNodes)
{
    // Reads the node selected after opening and records the title, which reads and writes on group
    // nodes must not change.
    form->btnRead->click();
    const QString shown = form->grpValues->title();
    for (const int group : {0, 10, 33, 63}) {
        form->SelectedIndex = group;
        form->txtValue->setText("9");
        form->btnRead->click();
        form->btnWrite->click();
        EXPECT_EQ(form->grpValues->title(), shown) << group;
        // The caption stays exactly as the catalogue gives it, so no value was added to a group
        // node.
        EXPECT_EQ(caption(group), QString::fromLatin1(fieldCatalogue()[static_cast<size_t>(group)].caption));
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(SelectedFieldTest, WriteChangesByKind)
{
    const QString thisYear = QString::number(QDate::currentDate().year());
    // 51 ASCII characters are 51 bytes, one more than a character field holds.
    const QString long51(51, u'x');
    const QString wide26 = QString(26, u'é'); // 52 bytes in UTF-8
    // Numbers accept leading zeros, a "$" hexadecimal prefix and a leading blank, but not a
    // trailing blank, which keeps the old 5. The stored text and the title always show a date as
    // month/day/year, while the caption shows the text as typed: a time typed as "0/0/0" is stored
    // as "0:0:0" and still captioned "0/0/0". When the library refuses the count, its error is
    // shown and the box reads the 0 back.
    const struct {
        const char *name;
        int node;
        QString typed;
        QString stored;  // in the file afterwards
        QString caption; // of the node afterwards
        QString title;   // of the "Values" box afterwards; empty: unchanged
        QStringList errors;
        QStringList messages;
    } cases[] = {
        {"leading zeros", 34, "007", "7", "Product Serial Number - 7", "Values: 7 [1]", {}, {}},
        {"hexadecimal", 34, "$FF", "255", "Product Serial Number - 255", "Values: 255 [1]", {}, {}},
        {"leading blank", 34, " 7", "7", "Product Serial Number - 7", "Values: 7 [1]", {}, {}},
        {"trailing blank refused",
         34,
         "7 ",
         "5",
         "Product Serial Number - 5",
         "",
         {"'7 ' is not a valid integer value."},
         {}},
        {"library refuses the count",
         41,
         "5",
         "0",
         "Number of Computer IDs Authorized - 0",
         "Values: 0 [8]",
         {},
         {"Error #-5 occured."}},
        {"zero date", 64, "0/0/0", "0/0/0", "Soft Expiration Date - 0/0/0", "Values: 0/0/0 [1]", {}, {}},
        {"date in the locale's shape",
         65,
         localDate(2020, 3, 14),
         "3/14/2020",
         "Hard Expiration Date - " + localDate(2020, 3, 14),
         "Values: 3/14/2020 [2]",
         {},
         {}},
        {"two numbers take this year",
         66,
         localDate(2000, 3, 14, false),
         "3/14/" + thisYear,
         "Last Used Date - " + localDate(2000, 3, 14, false),
         "Values: 3/14/" + thisYear + " [3]",
         {},
         {}},
        {"non-existent date refused",
         64,
         localDate(2020, 2, 31),
         "1/2/2003",
         "Soft Expiration Date - 1/2/2003",
         "",
         {"'" + localDate(2020, 2, 31) + "' is not a valid date."},
         {}},
        {"time", 67, "12:5:9", "12:5:9", "Last Used Time - 12:5:9", "Values: 12:5:9 [4]", {}, {}},
        {"zero time", 67, "0/0/0", "0:0:0", "Last Used Time - 0/0/0", "Values: 0:0:0 [4]", {}, {}},
        {"time of two parts refused",
         67,
         "12:5",
         "1:1:1",
         "Last Used Time - 1:1:1",
         "",
         {"'12:5' is not a valid time."},
         {}},
        {"date text for the time refused",
         67,
         "1/2/2003",
         "1:1:1",
         "Last Used Time - 1:1:1",
         "",
         {"'1/2/2003' is not a valid time."},
         {}},
        {"empty character value", 1, "", "", "Company Name - ", "Values:  [1]", {}, {}},
        {"new value after a long old one", 1, "B", "B", "Company Name - B", "Values: B [1]", {}, {}},
        {"50 bytes fit",
         2,
         QString(50, u'x'),
         QString(50, u'x'),
         "User Name - " + QString(50, u'x'),
         "Values: " + QString(50, u'x') + " [2]",
         {},
         {}},
        {"51 bytes refused",
         2,
         long51,
         "",
         "User Name",
         "",
         {"'" + long51 + "' is longer than the 50 bytes a character field holds."},
         {}},
        {"bytes, not characters, count",
         2,
         wide26,
         "",
         "User Name",
         "",
         {"'" + wide26 + "' is longer than the 50 bytes a character field holds."},
         {}},
        {"node 22 is variable 21",
         22,
         "Alias",
         "Alias",
         "System Directory Alias Name - Alias",
         "Values: Alias [21]",
         {},
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on a fresh fill of the same values.
        const QString copy = folder + "case.lf";
        // QFile::copy does not overwrite an existing file, so the previous case's copy is removed
        // first.
        QFile::remove(copy);
        ASSERT_TRUE(QFile::copy(path, copy));
        dialogs.clear();
        openInForm(copy);
        // Reset so that a case whose title must stay unchanged can tell that no read followed the
        // write.
        form->grpValues->setTitle("Values");

        form->SelectedIndex = c.node;
        form->txtValue->setText(c.typed);
        form->btnWrite->click();

        EXPECT_EQ(storedText(copy, c.node), c.stored);
        EXPECT_EQ(caption(c.node), c.caption);
        EXPECT_EQ(form->grpValues->title(), c.title.isEmpty() ? QString("Values") : c.title);
        EXPECT_EQ(dialogs.errors(), c.errors);
        EXPECT_EQ(dialogs.messages(), c.messages);
    }
}

// Opening the file leaves node 72, the last node the fill handled, as the target, so this write is
// made without selecting anything.
TEST_F(SelectedFieldTest, WriteRightAfterAFillGoesToTheLastNode)
{
    form->txtValue->setText("0/0/0");
    // Another program's save in between: the write is made again on the newer version.
    const int32_t other = rawOpen(path);
    // Sets date variable 9, the variable behind node 72, which the window's write then replaces
    // with 0/0/0.
    ASSERT_EQ(vl_setvardate(other, 9, 7, 7, 2007), VL_OK);
    vl_lfclose(other);
    form->btnWrite->click();
    EXPECT_EQ(storedText(path, 72), "0/0/0");
    EXPECT_EQ(caption(72), "User-Defined Field 5 - 0/0/0");
}

// Node 35 is number variable 2; the exported file writes it with a tab indent and CRLF line ends.
TEST_F(SelectedFieldTest, ExportCarriesTheWrittenValue)
{
    form->SelectedIndex = 35;
    form->txtValue->setText("77");
    form->btnWrite->click();
    const QString out = folder + "after write.txt";
    dialogs.confirmFile(out);
    form->mnuToolsExportClick();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("\r\n\tExpiration Count - 77\r\n"));
}

// ---- Tree events ----

class TreeEventsTest : public ShownFormTest {
protected:
    void SetUp() override
    {
        ShownFormTest::SetUp();
        // Shown and exposed so that visualItemRect gives real places; expandAll makes the field
        // nodes visible too.
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->TreeView->expandAll();
        // Drops whatever was recorded while setting up, so each test starts with empty records.
        dialogs.clear();
    }

    void click(int node)
    {
        QTreeWidget *tree = form->TreeView;
        const QRect rect = tree->visualItemRect(form->treeItems().at(static_cast<size_t>(node)));
        // The click is sent at the node's center, which must lie inside the viewport or it would
        // land elsewhere.
        ASSERT_TRUE(tree->viewport()->rect().contains(rect.center())) << "node " << node << " not in view";
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Moves the current item without a mouse event; callers clear the records afterwards, so only
    // the event under test is counted.
    void select(int node) { form->TreeView->setCurrentItem(form->treeItems().at(static_cast<size_t>(node))); }
};

const QString kOpenFirst = "Please open a License File first.";

TEST_F(TreeEventsTest, ClickSelectsTheNodeAndReadsFieldNodes)
{
    click(0);
    EXPECT_EQ(form->SelectedIndex, 0);
    EXPECT_TRUE(dialogs.shown().empty()) << "a group node reads nothing";

    // A field click with no file open asks for one instead of reading.
    click(3);
    EXPECT_EQ(form->SelectedIndex, 3);
    EXPECT_EQ(dialogs.messages(), QStringList{kOpenFirst});

    dialogs.clear();
    const QString path = createLicense("a.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarchar(setup, 3, "Main Street 1"), VL_OK);
    vl_lfclose(setup);
    openInForm(path);
    // Opening the file fills the tree again, so it is expanded once more before the click.
    form->TreeView->expandAll();
    click(3);
    EXPECT_EQ(form->grpValues->title(), "Values: Main Street 1 [3]");
    EXPECT_EQ(form->txtValue->text(), "Main Street 1");
    EXPECT_TRUE(dialogs.shown().empty());
}

// With no file open a read only asks for one: once for a key that moves the selection to or from a
// field, never for a key that leaves it where it is.
TEST_F(TreeEventsTest, KeysWithNoFileOpenAskForOneOnlyWhenTheyMoveTheSelection)
{
    // boxes is how many "open a file first" messages the key must cause: one when it moves the
    // selection to, from or between fields, none when the selection stays.
    const struct {
        const char *name;
        int from;
        Qt::Key key;
        int to;
        int boxes;
    } cases[] = {
        // First: the tree's search goes on with the letters typed before, for a moment.
        {"a letter the next field's caption starts with", 1, Qt::Key_U, 2, 1},
        {"Space on a field", 3, Qt::Key_Space, 3, 0},
        {"a letter no caption starts with", 3, Qt::Key_J, 3, 0},
        {"Left at a field", 3, Qt::Key_Left, 3, 0},
        {"Right at a field", 3, Qt::Key_Right, 3, 0},
        {"Return on a field", 3, Qt::Key_Return, 3, 0},
        {"F5 on a field", 3, Qt::Key_F5, 3, 0},
        {"between two fields", 1, Qt::Key_Down, 2, 1},
        {"from a field onto a group node", 9, Qt::Key_Down, 10, 1},
        {"from a group node onto a field", 10, Qt::Key_Down, 11, 1},
        {"up from the first field onto its group", 1, Qt::Key_Up, 0, 1},
    };
    for (const auto &c : cases) {
        select(c.from);
        dialogs.clear();
        QTest::keyClick(form->TreeView, c.key);
        EXPECT_EQ(form->TreeView->currentItem(), form->treeItems()[static_cast<size_t>(c.to)]) << c.name;
        EXPECT_EQ(form->SelectedIndex, c.to) << c.name;
        // QStringList(n, text) holds n copies of the message, so 0 expects no message at all.
        EXPECT_EQ(dialogs.messages(), QStringList(c.boxes, kOpenFirst)) << c.name;
    }

    // Between two group nodes nothing is asked.
    form->TreeView->collapseAll();
    select(0);
    dialogs.clear();
    QTest::keyClick(form->TreeView, Qt::Key_Down);
    EXPECT_EQ(form->SelectedIndex, 33);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(TreeEventsTest, OnlyTheLeftButtonChoosesANode)
{
    const QString path = createLicense("d.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarchar(setup, 3, "Old"), VL_OK);
    vl_lfclose(setup);
    openInForm(path);
    form->TreeView->expandAll();
    click(3);
    ASSERT_EQ(form->grpValues->title(), "Values: Old [3]");

    // Another button neither moves the selection nor reads: the tree keeps showing the node the
    // commands act on, so a write cannot land in a field other than the one marked.
    for (const Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
        // Each other button clicks and double-clicks on node 4, but the selection must stay on
        // node 3.
        const QRect rect = form->TreeView->visualItemRect(form->treeItems()[4]);
        QTest::mouseClick(form->TreeView->viewport(), button, {}, rect.center());
        QTest::mouseDClick(form->TreeView->viewport(), button, {}, rect.center());
        EXPECT_EQ(form->TreeView->selectedItems(), QList<QTreeWidgetItem *>{form->treeItems()[3]}) << button;
        EXPECT_EQ(form->SelectedIndex, 3) << button;
    }
    form->txtValue->setText("New");
    form->btnWrite->click();
    EXPECT_EQ(storedText(path, 3), "New");
    // The write went to node 3 and left node 4 empty.
    EXPECT_EQ(storedText(path, 4), "");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(TreeEventsTest, NodeMarkedCurrentButNotSelectedIsNoChoice)
{
    const QString path = createLicense("c.lf");
    openInForm(path);
    // A tree that takes the focus after a fill marks its first node current without selecting it.
    QApplication::setActiveWindow(form.get());
    form->txtValue->setFocus();
    form->TreeView->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(form->TreeView->hasFocus());
    ASSERT_NE(form->TreeView->currentItem(), nullptr);
    ASSERT_TRUE(form->TreeView->selectedItems().isEmpty());

    const struct {
        const char *name;
        std::function<void()> event;
    } events[] = {
        {"key down and up", [&] { QTest::keyClick(form->TreeView, Qt::Key_F5); }},
        {"click beside the nodes",
         [&] {
             QWidget *viewport = form->TreeView->viewport();
             // A point near the bottom of the viewport, beside the nodes.
             QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 2));
         }},
    };
    for (const auto &e : events) {
        // Makes node 0 current while the Clear flag leaves nothing selected, then sets
        // SelectedIndex to 72, as a fill leaves it.
        form->TreeView->setCurrentItem(form->treeItems()[0], 0, QItemSelectionModel::Clear);
        ASSERT_TRUE(form->TreeView->selectedItems().isEmpty()) << e.name;
        form->SelectedIndex = 72;
        e.event();
        EXPECT_EQ(form->SelectedIndex, 72) << e.name;
        EXPECT_EQ(form->grpValues->title(), "Values") << e.name << ": nothing read";
    }
    // So "Write Changes" still goes to the last node the fill handled.
    form->txtValue->setText(localDate(2003, 1, 2));
    form->btnWrite->click();
    EXPECT_EQ(storedText(path, 72), "1/2/2003");
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(TreeEventsTest, ArrowKeyBetweenFieldsEndsShowingTheNewField)
{
    const QString path = createLicense("b.lf");
    const int32_t setup = rawOpen(path);
    ASSERT_EQ(vl_setvarnum(setup, 1, 100), VL_OK);
    ASSERT_EQ(vl_setvarnum(setup, 2, 200), VL_OK);
    vl_lfclose(setup);
    openInForm(path);
    form->TreeView->expandAll();

    // From node 34 (number 1, value 100), Down reaches node 35 and reads number 2, so the title
    // ends showing 200.
    select(34);
    QTest::keyClick(form->TreeView, Qt::Key_Down);
    EXPECT_EQ(form->grpValues->title(), "Values: 200 [2]");

    // Onto the group node the box keeps showing the field left.
    select(62);
    // Node 62 is number variable 29; Down moves onto group node 63, which reads nothing, so its
    // title stays.
    QTest::keyClick(form->TreeView, Qt::Key_Down);
    EXPECT_EQ(form->SelectedIndex, 63);
    EXPECT_EQ(form->grpValues->title(), "Values: 0 [29]");
    EXPECT_TRUE(dialogs.shown().empty());
}

} // namespace
