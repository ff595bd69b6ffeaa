/*
 * Tests the window that lists a license file's computer IDs, driving it as a user would. The
 * fixture creates a real, empty license file in a temporary directory and opens it through a
 * LicenseSession. It hands the window that session, the scripted dialogs and a fake clock. Tests
 * find the controls by object name and send them QTest clicks and keys. They then check three
 * things: the list's rows, the IDs and codes the session reads back from the file, and what the
 * dialogs recorded. The Add, add-by-code, Find and Export suites reuse this fixture with their own
 * cases or helpers.
 */
#include "gui/computer_list/auth_comps_form.h"
#include "license_model/license_session.h"
#include "support/scripted_dialogs.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace {

using Ids = std::vector<int32_t>;

// A real license file with the given computer IDs, opened as the main window opens it, and a
// window on it driven through scripted dialogs.
class AuthCompsFormTest : public testing::Test {
protected:
    // A failed ASSERT here ends SetUp, and gtest then skips the test body. So no test runs against
    // a file or session that failed to open.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_licensePath = m_dir.filePath("computers.lf").toLocal8Bit();
        // Creates an empty file with the password "secret", then opens it with that password
        // through the session, as the main window does.
        ASSERT_EQ(vl_lfcreate(m_licensePath.constData(), "secret", VL_KDF_MIN), VL_OK);
        ASSERT_TRUE(license.open(m_licensePath.toStdString(), "secret").ok());
        form = std::make_unique<TAuthCompsForm>(dialogs);
        // The window gets the session before any show, because each showing loads the list from
        // it.
        form->setLicense(&license);
        // The window reads the time only from m_nowMs, so type-ahead timing depends on the ticks
        // that type and pressBackspace add, not on wall-clock time.
        form->setClock([this] { return m_nowMs; });
    }

    // The window is destroyed before every member. By declaration order alone, m_dir and its file
    // would be removed before form.
    void TearDown() override { form.reset(); }

    // Writes the IDs, each with a second field of 0, to the file in one set of changes, and
    // requires the first failure to be VL_OK. The window sees them only at its next load.
    void addToFile(const Ids &ids)
    {
        LicenseChanges changes;
        for (int32_t id : ids)
            changes.addIds.push_back({id, 0});
        ASSERT_EQ(license.apply(changes).firstFailure, VL_OK);
    }

    // Uses EXPECT rather than ASSERT because gtest's fatal assertions can only be used in
    // functions returning void.
    Ids idsInFile()
    {
        Ids ids;
        EXPECT_TRUE(license.ids(ids).ok());
        return ids;
    }

    // The rows expected for the given IDs, in decimal, in the same order; for example -3 gives
    // "-3".
    static QStringList texts(const Ids &ids)
    {
        QStringList result;
        for (int32_t id : ids)
            result << QString::number(id);
        return result;
    }

    // Showing the window is what loads the list, so the IDs must be in the file first.
    void showWith(const Ids &ids)
    {
        addToFile(ids);
        form->show();
    }

    // Both lookups give nullptr when no child has that name.
    QListWidget *list() const { return form->findChild<QListWidget *>("lstAuthComps"); }
    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(name); }

    QStringList listTexts() const
    {
        QStringList result;
        for (int row = 0; row < list()->count(); ++row)
            result << list()->item(row)->text();
        return result;
    }

    // Clicks the centre of the row's rectangle on the viewport, so the selection arrives through
    // the mouse path. The row must exist, because item() gives nullptr otherwise.
    void clickItem(int row)
    {
        const QRect rect = list()->visualItemRect(list()->item(row));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    // Moves the fake clock on before the keys. The default 100 ms continues the current type-ahead
    // search in these tests, while 500 or 1000 ms start a new one.
    void type(const QString &characters, int64_t afterMs = 100)
    {
        m_nowMs += afterMs;
        QTest::keyClicks(list(), characters);
    }

    void pressBackspace(int64_t afterMs = 100)
    {
        m_nowMs += afterMs;
        QTest::keyClick(list(), Qt::Key_Backspace);
    }

    // Records every dialog the window shows and hands it the queued answers.
    ScriptedDialogs dialogs;
    LicenseSession license;
    std::unique_ptr<TAuthCompsForm> form;

private:
    QTemporaryDir m_dir;
    QByteArray m_licensePath;
    // Milliseconds the window's clock returns; only type and pressBackspace move it on.
    int64_t m_nowMs = 10'000;
};

// Window and controls

TEST_F(AuthCompsFormTest, WindowIsAFixedStayOnTopDialogWithOnlyTheCloseBox)
{
    EXPECT_EQ(form->windowTitle(), "Authorized Computers");
    // Size, minimum and maximum are all equal, so the window cannot be resized.
    EXPECT_EQ(form->size(), QSize(316, 178));
    EXPECT_EQ(form->minimumSize(), QSize(316, 178));
    EXPECT_EQ(form->maximumSize(), QSize(316, 178));
    EXPECT_EQ(form->pos(), QPoint(550, 126));
    EXPECT_TRUE(form->isWindow());
    EXPECT_FALSE(form->isVisible()) << "created hidden";

    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));

    EXPECT_EQ(form->font().family(), "MS Sans Serif");
    EXPECT_EQ(form->font().pointSize(), 8);
    EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));
    EXPECT_TRUE(form->autoFillBackground());
    // Before any click, the remembered position and ID are both 0.
    EXPECT_EQ(form->selectedItem(), 0);
    EXPECT_EQ(form->selectedComputerID(), 0);
}

TEST_F(AuthCompsFormTest, ControlsSitWhereDesignedWithTheirCaptions)
{
    ASSERT_NE(list(), nullptr);
    // Geometry is in the window's coordinates.
    EXPECT_EQ(list()->geometry(), QRect(8, 8, 193, 161));
    EXPECT_TRUE(list()->uniformItemSizes());
    EXPECT_EQ(list()->selectionMode(), QAbstractItemView::SingleSelection);

    struct ButtonCase {
        const char *name;
        const char *caption;
        QRect geometry;
    };
    for (const ButtonCase &c :
         {ButtonCase{"btnAdd", "&Add", {208, 8, 97, 25}}, ButtonCase{"btnRemove", "&Remove", {208, 40, 97, 25}},
          ButtonCase{"btnExport", "&Export List", {208, 72, 97, 25}},
          ButtonCase{"btnFind", "&Find", {208, 104, 97, 25}}, ButtonCase{"btnClose", "&Close", {208, 136, 97, 25}}}) {
        // Names the button in any failure inside this iteration.
        SCOPED_TRACE(c.name);
        ASSERT_NE(button(c.name), nullptr);
        EXPECT_EQ(button(c.name)->text(), c.caption);
        EXPECT_EQ(button(c.name)->geometry(), c.geometry);
    }
}

TEST_F(AuthCompsFormTest, TabMovesThroughListAddRemoveExportCloseFind)
{
    QStringList order;
    QWidget *widget = list();
    // Walks the focus chain from the list until it wraps back to the list, keeping only widgets
    // that accept Tab focus. Close comes before Find even though Find sits above it.
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != list());
    EXPECT_EQ(order, QStringList({"lstAuthComps", "btnAdd", "btnRemove", "btnExport", "btnClose", "btnFind"}));
}

TEST_F(AuthCompsFormTest, ItemsAreThirteenPixelsHigh)
{
    showWith({1, 2});
    EXPECT_EQ(list()->visualItemRect(list()->item(0)).height(), 13);
    // The second row starts exactly 13 pixels below the first.
    EXPECT_EQ(list()->visualItemRect(list()->item(1)).top(), list()->visualItemRect(list()->item(0)).top() + 13);
}

// Loading

TEST_F(AuthCompsFormTest, ShowingListsTheIdsInTheLibrarysOrder)
{
    // Duplicates, zero and both int32 limits are kept in file order, neither sorted nor merged.
    // The lowest value is written as -2147483647 - 1 because the literal 2147483648 does not fit
    // an int.
    const Ids ids{5, -3, 5, 2147483647, -2147483647 - 1, 0};
    showWith(ids);
    EXPECT_EQ(listTexts(), texts(ids));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, EmptyFileShowsAnEmptyListWithoutMessage)
{
    form->show();
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, EveryShowingReloadsAndCloseKeepsTheListUntilThen)
{
    showWith({1});
    button("btnClose")->click();
    EXPECT_FALSE(form->isVisible());

    // The file changes while the window is hidden.
    addToFile({2});
    EXPECT_EQ(listTexts(), QStringList({"1"})) << "a hidden window keeps its list";
    form->show();
    EXPECT_EQ(listTexts(), QStringList({"1", "2"}));

    addToFile({3});
    // show on a visible window does not reload, so ID 3 is missing until the next showing.
    form->show(); // already visible: no new load
    EXPECT_EQ(listTexts(), QStringList({"1", "2"}));

    // The close box hides the window like Close; it is not destroyed, the main window keeps using it.
    const QPointer<TAuthCompsForm> alive(form.get());
    EXPECT_TRUE(form->close());
    // Runs any pending deleteLater now. If closing had scheduled the window's deletion, the
    // QPointer would now be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(listTexts(), QStringList({"1", "2"}));
    form->show();
    EXPECT_EQ(listTexts(), QStringList({"1", "2", "3"}));
}

// Escape hides the window as Close does, from the list and from a button alike; with a modifier it
// is no Escape of the window's.
TEST_F(AuthCompsFormTest, EscapeClosesTheWindowLikeClose)
{
    // Each case escapes from a freshly shown window. The list must stay intact whether or not the
    // window hides.
    const struct {
        const char *name;
        const char *focus;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"in the list", "lstAuthComps", Qt::NoModifier, true},
        {"on a button", "btnAdd", Qt::NoModifier, true},
        {"with Shift", "lstAuthComps", Qt::ShiftModifier, false},
    };
    showWith({1});
    for (const auto &c : cases) {
        form->show();
        QWidget *focus = form->findChild<QWidget *>(c.focus);
        QTest::keyClick(focus, Qt::Key_Escape, c.modifiers);
        EXPECT_EQ(form->isVisible(), !c.closes) << c.name;
        EXPECT_EQ(listTexts(), QStringList({"1"})) << c.name;
    }
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, FailedCountReadIsReportedAndLeavesTheListEmpty)
{
    showWith({1, 2});
    button("btnClose")->click();
    // The window still holds the closed session, so its next load fails.
    license.close(); // the library no longer knows its handle

    form->show();
    EXPECT_EQ(list()->count(), 0);
    // The failure comes as a message with the library's error number, not as an error dialog, and
    // no rows are shown.
    EXPECT_EQ(dialogs.messages(), QStringList({"Error # -1 occured."}));
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

// Selecting

TEST_F(AuthCompsFormTest, ClickingAnItemRemembersItsPositionAndId)
{
    showWith({10, -20, 30});
    clickItem(1);
    EXPECT_EQ(form->selectedItem(), 1);
    EXPECT_EQ(form->selectedComputerID(), -20);

    // Keyboard moves change the selection just as a click does.
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    EXPECT_EQ(form->selectedItem(), 2);
    EXPECT_EQ(form->selectedComputerID(), 30);
    QTest::keyClick(list(), Qt::Key_Home);
    EXPECT_EQ(form->selectedItem(), 0);
    EXPECT_EQ(form->selectedComputerID(), 10);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, ReloadingDoesNotCountAsAClick)
{
    showWith({10, 20});
    clickItem(1);
    dialogs.answerInput("30");
    button("btnAdd")->click();
    EXPECT_EQ(listTexts(), QStringList({"10", "20", "30"}));
    // The reload after Add leaves no row selected, but the position and ID from the last click are
    // kept.
    EXPECT_TRUE(list()->selectedItems().isEmpty());
    EXPECT_EQ(form->selectedItem(), 1);
    EXPECT_EQ(form->selectedComputerID(), 20);
}

TEST_F(AuthCompsFormTest, TypeAheadSelectsFromTheFirstItemAndRunsTheClick)
{
    showWith({12, 5, 123, 50, 12});
    list()->setFocus();

    // Search runs from the top, matching the start of each row's text. "5" first matches row 1 (12
    // does not start with 5), and "50" then matches row 3.
    type("5");
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(form->selectedComputerID(), 5);
    type("0");
    EXPECT_EQ(list()->currentRow(), 3);
    EXPECT_EQ(form->selectedComputerID(), 50);
    type("7"); // "507" matches nothing: no change
    EXPECT_EQ(list()->currentRow(), 3);
    EXPECT_EQ(form->selectedComputerID(), 50);

    type("12", 500); // after a pause: a new search, from the top, not after the current row
    EXPECT_EQ(list()->currentRow(), 0);
    EXPECT_EQ(form->selectedItem(), 0);
    type("3");
    EXPECT_EQ(form->selectedItem(), 2);
    EXPECT_EQ(form->selectedComputerID(), 123);
    // Taking back the 3 leaves "12", whose first match from the top is row 0.
    pressBackspace();
    EXPECT_EQ(form->selectedItem(), 0);
    EXPECT_EQ(form->selectedComputerID(), 12);
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, BackspaceInTheEmptyListShowsNothingAndKeepsTheId)
{
    showWith({9});
    clickItem(0);
    button("btnRemove")->click();
    ASSERT_EQ(list()->count(), 0);

    list()->setFocus();
    pressBackspace(1000);
    EXPECT_TRUE(dialogs.shown().empty());
    // Removing the only row sets the position to -1 but keeps the last ID.
    EXPECT_EQ(form->selectedItem(), -1);
    EXPECT_EQ(form->selectedComputerID(), 9);
}

// A list box keeps its selection when Backspace has no typed character to take back.
TEST_F(AuthCompsFormTest, BackspaceWithNothingTypedKeepsTheSelection)
{
    showWith({5, 7, 9});
    clickItem(1);
    list()->setFocus();
    // With nothing typed, Backspace leaves row 1 selected.
    pressBackspace();
    EXPECT_EQ(list()->currentRow(), 1);
    EXPECT_EQ(list()->selectedItems().size(), 1);
    EXPECT_EQ(form->selectedItem(), 1);
    EXPECT_EQ(form->selectedComputerID(), 7);

    // Typed and then taken back after a pause: the pause already ended the typing.
    type("9");
    ASSERT_EQ(form->selectedItem(), 2);
    // The pause already ended the "9" search, so this Backspace has nothing to take back and row 2
    // stays.
    pressBackspace(1000);
    EXPECT_EQ(list()->currentRow(), 2);
    EXPECT_EQ(form->selectedComputerID(), 9);
    EXPECT_TRUE(dialogs.shown().empty());

    button("btnRemove")->click();
    EXPECT_EQ(listTexts(), QStringList({"5", "7"}));
}

// Add

struct AddCase {
    const char *name;
    // nullopt scripts a cancelled input dialog.
    std::optional<QString> answer;
    Ids expectedIds;
    // Texts of the error dialogs expected, in order.
    QStringList expectedErrors;
};

// The case's name, not a dump of its bytes, in test output and ctest's test names.
void PrintTo(const AddCase &c, std::ostream *os)
{
    *os << c.name;
}

// The shared fixture plus one AddCase per test.
class AuthCompsFormAddTest : public AuthCompsFormTest, public testing::WithParamInterface<AddCase> {};

TEST_P(AuthCompsFormAddTest, AddsTheEnteredIdAndReloads)
{
    const AddCase &c = GetParam();
    showWith({1});
    dialogs.answerInput(c.answer);
    button("btnAdd")->click();

    const auto requests = dialogs.inputRequests();
    // Exactly one input dialog with these texts, an empty start and at most 255 characters.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Please enter the Computer ID:");
    EXPECT_EQ(requests[0].label, "Add Computer ID");
    EXPECT_EQ(requests[0].initialText, "");
    EXPECT_EQ(requests[0].maxLength, 255);
    EXPECT_FALSE(requests[0].masked);

    EXPECT_EQ(idsInFile(), c.expectedIds);
    EXPECT_EQ(listTexts(), texts(c.expectedIds));
    EXPECT_EQ(dialogs.errors(), c.expectedErrors);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// Add parses the text as an integer: "$FF" is hexadecimal 255 and a leading blank is accepted. A
// trailing blank, letters or 2147483648 (one above the int32 maximum) bring an error and add
// nothing. An empty or cancelled answer adds nothing silently, and a duplicate is added again.
// Each test is named by its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthCompsFormAddTest,
    testing::Values(AddCase{"Decimal", "42", {1, 42}, {}}, AddCase{"Negative", "-7", {1, -7}, {}},
                    AddCase{"Duplicate", "1", {1, 1}, {}}, AddCase{"Hexadecimal", "$FF", {1, 255}, {}},
                    AddCase{"Lowest", "-2147483648", {1, -2147483647 - 1}, {}},
                    AddCase{"LeadingBlank", " 5", {1, 5}, {}},
                    AddCase{"TrailingBlank", "5 ", {1}, {"'5 ' is not a valid integer value."}},
                    AddCase{"Letters", "abc", {1}, {"'abc' is not a valid integer value."}},
                    AddCase{"OutOfRange", "2147483648", {1}, {"'2147483648' is not a valid integer value."}},
                    AddCase{"Empty", "", {1}, {}}, AddCase{"Cancelled", std::nullopt, {1}, {}}),
    [](const testing::TestParamInfo<AddCase> &info) { return info.param.name; });

// Add by computer code

// Codes that computers gave (vl_machinecode), with the IDs they carry.
const QString kCodeA = "VLC1-84VNC-FZ9ZF-MVT7C-EX8GA-09DFB-V1JFG-H6SH6-MNRAN";
// The IDs the window must add for kCodeA and kCodeB; the tests only compare against them.
constexpr int32_t kIdA = 1062614849;
const QString kCodeB = "VLC1-ZG7MM-43YQW-WVN75-VSKMW-WXTM9-6PH4G-G4TTM-GBC4E";
constexpr int32_t kIdB = 273289212;

struct CodeCase {
    const char *name;
    Ids before;
    QString answer;
    Ids expectedIds;
    QStringList expectedCodes;
    // The tooltip expected on each row, in list order; empty for an ID added as a bare number.
    QStringList expectedTips; // per item of the list
    QStringList expectedErrors;
};

void PrintTo(const CodeCase &c, std::ostream *os)
{
    *os << c.name;
}

class AuthCompsFormCodeTest : public AuthCompsFormTest, public testing::WithParamInterface<CodeCase> {
protected:
    // The codes stored in the file, in the session's order.
    QStringList codesInFile()
    {
        std::vector<std::string> codes;
        EXPECT_TRUE(license.codes(codes).ok());
        QStringList result;
        for (const std::string &code : codes)
            result << QString::fromStdString(code);
        return result;
    }
};

TEST_P(AuthCompsFormCodeTest, AddsTheComputerOfAValidCodeAndRefusesAMistypedOne)
{
    const CodeCase &c = GetParam();
    showWith(c.before);
    dialogs.answerInput(c.answer);
    button("btnAdd")->click();

    EXPECT_EQ(idsInFile(), c.expectedIds);
    EXPECT_EQ(codesInFile(), c.expectedCodes);
    EXPECT_EQ(listTexts(), texts(c.expectedIds));
    QStringList tips, descriptions;
    // Each row's tooltip and accessible description must both hold the code that added its ID.
    for (int row = 0; row < list()->count(); ++row) {
        tips << list()->item(row)->toolTip();
        descriptions << list()->item(row)->data(Qt::AccessibleDescriptionRole).toString();
    }
    EXPECT_EQ(tips, c.expectedTips);
    EXPECT_EQ(descriptions, c.expectedTips);
    EXPECT_EQ(dialogs.errors(), c.expectedErrors);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

// The code as someone might type it: all lower case with no dashes. Add must still accept it.
QString typedByHand(const QString &code)
{
    return code.toLower().remove('-');
}

// Puts '7' at index 12, or '8' where a '7' already is. The result always differs from the code in
// exactly one character and has the same length.
QString mistyped(const QString &code)
{
    QString text = code;
    text[12] = text[12] == '7' ? '8' : '7';
    return text;
}

// A code adds its ID, and the file stores the code once. Every row with that ID shows the code,
// including rows listed before. For CutCode, left(30) keeps "VLC1-" and 25 more characters, 4 of
// them dashes, which gives the 21 of 40 in the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthCompsFormCodeTest,
    testing::Values(
        CodeCase{"BareDecimal", {1}, "42", {1, 42}, {}, {"", ""}, {}},
        CodeCase{"BareHexadecimal", {1}, "$FF", {1, 255}, {}, {"", ""}, {}},
        CodeCase{"Code", {1}, kCodeA, {1, kIdA}, {kCodeA}, {"", kCodeA}, {}},
        CodeCase{"CodeWithBlanksAround", {1}, "  " + kCodeA + " ", {1, kIdA}, {kCodeA}, {"", kCodeA}, {}},
        CodeCase{"CodeInSmallLettersWithoutDashes", {1}, typedByHand(kCodeA), {1, kIdA}, {kCodeA}, {"", kCodeA}, {}},
        CodeCase{
            "CodeOfAnIdListedAlready", {kIdA, 1, kIdA}, kCodeA, {kIdA, 1, kIdA}, {kCodeA}, {kCodeA, "", kCodeA}, {}},
        CodeCase{"MistypedCode",
                 {1},
                 mistyped(kCodeA),
                 {1},
                 {},
                 {""},
                 {"\"" + mistyped(kCodeA) +
                  "\" is not a computer code: its checksum does not match, so a character is mistyped."}},
        CodeCase{"CutCode",
                 {1},
                 kCodeA.left(30),
                 {1},
                 {},
                 {""},
                 {"\"" + kCodeA.left(30) +
                  "\" is not a computer code: it has 21 of the 40 characters after VLC1-, so it is cut short."}},
        CodeCase{"CodeWithACharacterItHasNot",
                 {1},
                 "VLC1-" + QString(40, 'U'),
                 {1},
                 {},
                 {""},
                 {"\"VLC1-" + QString(40, 'U') + "\" is not a computer code: 'U' is not one of its characters."}},
        CodeCase{"OtherVersionOfCode",
                 {1},
                 "VLC2-" + kCodeA.mid(5),
                 {1},
                 {},
                 {""},
                 {"\"VLC2-" + kCodeA.mid(5) + "\" is not a computer code: a code starts with VLC1-"}}),
    [](const testing::TestParamInfo<CodeCase> &info) { return info.param.name; });

// Each code is added by its own input answer and click.
TEST_F(AuthCompsFormTest, EachIdShowsTheCodesItWasGivenByAfterEveryLoad)
{
    showWith({5});
    for (const QString &code : {kCodeA, kCodeB}) {
        dialogs.answerInput(code);
        button("btnAdd")->click();
    }
    EXPECT_EQ(listTexts(), texts({5, kIdA, kIdB}));
    // The code leaves with its ID; the others keep theirs.
    clickItem(1);
    // Row 1 holds kIdA, so its code leaves with it.
    button("btnRemove")->click();
    EXPECT_EQ(listTexts(), texts({5, kIdB}));
    button("btnClose")->click();
    // The tooltips are rebuilt from the file at this showing.
    form->show();
    EXPECT_EQ(list()->item(0)->toolTip(), "");
    EXPECT_EQ(list()->item(1)->toolTip(), kCodeB);
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

// Remove

TEST_F(AuthCompsFormTest, RemoveWithoutSelectionRemovesNothing)
{
    showWith({0, 5});
    // No row is selected, so nothing is removed, not even ID 0, which matches the starting
    // remembered ID.
    button("btnRemove")->click();
    EXPECT_EQ(idsInFile(), Ids({0, 5}));
    EXPECT_EQ(listTexts(), QStringList({"0", "5"}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, RemoveTakesTheSelectedIdAndReloads)
{
    showWith({0, 5, 7, 5});
    clickItem(1);
    button("btnRemove")->click();
    // Row 1 is the first 5. One 5 leaves the file and the other stays.
    EXPECT_EQ(idsInFile(), Ids({0, 7, 5}));
    EXPECT_EQ(listTexts(), QStringList({"0", "7", "5"}));
    EXPECT_EQ(form->selectedComputerID(), 5);

    // The reload left nothing selected: the remembered ID 5 is not removed again.
    button("btnRemove")->click();
    EXPECT_EQ(idsInFile(), Ids({0, 7, 5}));
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AuthCompsFormTest, RemoveAfterTheListWasReloadedFromAnotherFileUsesTheNewSelection)
{
    // The window is hidden with ID 5 remembered, then shown again on a different file.
    showWith({5, 6});
    clickItem(0);
    button("btnClose")->click();

    // Another file opened in the main window: the remembered ID 5 is not in it.
    QTemporaryDir other;
    const QByteArray otherPath = other.filePath("other.lf").toLocal8Bit();
    ASSERT_EQ(vl_lfcreate(otherPath.constData(), "pw", VL_KDF_MIN), VL_OK);
    ASSERT_TRUE(license.open(otherPath.toStdString(), "pw").ok());
    addToFile({5, 8});
    form->show();

    // The reload cleared the selection, so the stale 5 is not removed. Only the row clicked
    // afterwards is.
    button("btnRemove")->click();
    EXPECT_EQ(idsInFile(), Ids({5, 8}));
    clickItem(1);
    button("btnRemove")->click();
    EXPECT_EQ(idsInFile(), Ids({5}));
}

// Find

struct FindCase {
    const char *name;
    std::optional<QString> answer;
    QString expectedMessage;
};

// The case's name, not a dump of its bytes, in test output and ctest's test names.
void PrintTo(const FindCase &c, std::ostream *os)
{
    *os << c.name;
}

class AuthCompsFormFindTest : public AuthCompsFormTest, public testing::WithParamInterface<FindCase> {};

// Find reports the 1-based row of the first exact text match. Unlike Add it parses nothing, so "
// 5", "+5" and "$5" are not found, and 7 is reported at row 2, not row 4.
TEST_P(AuthCompsFormFindTest, ReportsTheFirstEqualItem)
{
    const FindCase &c = GetParam();
    showWith({5, 7, -1, 7, 50});
    dialogs.answerInput(c.answer);
    button("btnFind")->click();

    const auto requests = dialogs.inputRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Please enter a Computer ID to find:");
    EXPECT_EQ(requests[0].label, "Find Computer ID");
    EXPECT_EQ(requests[0].initialText, "");
    EXPECT_EQ(requests[0].maxLength, 255);
    EXPECT_EQ(dialogs.messages(), QStringList({c.expectedMessage}));
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

const QString NotFound = "The Computer ID specified was not found.";

INSTANTIATE_TEST_SUITE_P(
    Cases, AuthCompsFormFindTest,
    testing::Values(FindCase{"First", "5", "The Computer ID was found!  It is item 1 in the list."},
                    FindCase{"FirstOfTwo", "7", "The Computer ID was found!  It is item 2 in the list."},
                    FindCase{"Negative", "-1", "The Computer ID was found!  It is item 3 in the list."},
                    FindCase{"Last", "50", "The Computer ID was found!  It is item 5 in the list."},
                    FindCase{"LeadingBlank", " 5", NotFound}, FindCase{"TrailingBlank", "5 ", NotFound},
                    FindCase{"SameNumberOtherText", "+5", NotFound}, FindCase{"Prefix", "-", NotFound},
                    FindCase{"Hexadecimal", "$5", NotFound}, FindCase{"Absent", "6", NotFound},
                    FindCase{"Empty", "", NotFound}, FindCase{"Cancelled", std::nullopt, NotFound}),
    [](const testing::TestParamInfo<FindCase> &info) { return info.param.name; });

// Export

class AuthCompsFormExportTest : public AuthCompsFormTest {
protected:
    QString exportPath(const QString &name) const { return m_exportDir.filePath(name); }

    static QByteArray contents(const QString &path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }

    // Scripts the save dialog to confirm the given name, or to cancel. It then requires the whole
    // script to be used and a Save dialog with this title and "|"-separated filter to have been
    // shown.
    void exportTo(const std::optional<QString> &fileName)
    {
        if (fileName)
            dialogs.confirmFile(*fileName);
        else
            dialogs.cancelFile();
        button("btnExport")->click();
        ASSERT_TRUE(dialogs.scriptUsedUp());
        const auto &shown = dialogs.shown();
        auto save = std::find_if(shown.begin(), shown.end(),
                                 [](const auto &s) { return s.kind == ScriptedDialogs::Shown::Kind::Save; });
        ASSERT_NE(save, shown.end());
        EXPECT_EQ(save->title, "Export list of Computer IDs...");
        EXPECT_EQ(save->text, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
    }

    // A separate directory, so a test can check that nothing was written there.
    QTemporaryDir m_exportDir;
};

TEST_F(AuthCompsFormExportTest, WritesEachItemWithCrLfReplacingAnExistingFile)
{
    const QString path = exportPath("ids.txt");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and much longer file that must disappear completely\r\n");
    old.close();

    // The older, longer file must be replaced entirely. Every ID, the last included, ends in CR
    // LF.
    showWith({5, -3, 2147483647});
    exportTo(path);
    EXPECT_EQ(contents(path), QByteArray("5\r\n-3\r\n2147483647\r\n"));
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

TEST_F(AuthCompsFormExportTest, EmptyListGivesAnEmptyFile)
{
    form->show();
    const QString path = exportPath("none");
    exportTo(path);
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(contents(path), QByteArray());
}

TEST_F(AuthCompsFormExportTest, CancelledOrNamelessExportWritesNothing)
{
    showWith({1});
    exportTo(std::nullopt);
    // An empty file name is treated as a cancel.
    exportTo("");
    EXPECT_TRUE(QDir(m_exportDir.path()).isEmpty());
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

TEST_F(AuthCompsFormExportTest, FileThatCannotBeCreatedIsReportedWithItsPath)
{
    showWith({1});
    // The directory does not exist, so the file cannot be created. The error must begin with the
    // quoted path.
    const QString path = exportPath("missing/ids.txt");
    exportTo(path);
    ASSERT_EQ(dialogs.errors().size(), 1);
    EXPECT_TRUE(dialogs.errors()[0].startsWith("Cannot create file \"" + path + "\". "))
        << dialogs.errors()[0].toStdString();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
