#include "main_form_fixture.h"

#include "gui/kit/qt_dialogs.h"
#include "gui/main_window/paired_key_events.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace {

const QString kOpenFirst = "Please open a License File first.";

// Scripted answers for queries and file dialogs; messages shown in real message boxes, which take
// the keyboard the way the user meets them.
class BoxDialogs : public ScriptedDialogs {
public:
    void showMessage(const QString &text) override
    {
        ScriptedDialogs::showMessage(text);
        m_boxes.showMessage(text);
    }

private:
    QtDialogs m_boxes;
};

// Keys as the keyboard sends them: each to the window that has the focus as it goes down or up.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyPress(QGuiApplication::focusWindow(), key, modifiers);
}

void release(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
    ASSERT_NE(QGuiApplication::focusWindow(), nullptr);
    QTest::keyRelease(QGuiApplication::focusWindow(), key, modifiers);
}

QMessageBox *focusedBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget);
            box && box->isVisible() && box->windowHandle() == QGuiApplication::focusWindow())
            return box;
    return nullptr;
}

void closeEveryBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            box->done(QMessageBox::Ok);
}

// Runs `user` from inside the event loop of the next message box, once the box has the keyboard.
void whenBoxHasTheKeyboard(std::function<void(QMessageBox *)> user)
{
    QTimer::singleShot(0, [user = std::move(user)] {
        if (!QTest::qWaitFor([] { return focusedBox() != nullptr; }, 2000)) {
            ADD_FAILURE() << "no message box took the keyboard";
            return;
        }
        user(focusedBox());
    });
}

// A box that comes where none should is closed at once, to be counted rather than hang the test.
void closeAnyBoxThatComes()
{
    QTimer::singleShot(100, closeEveryBox);
}

// The main window on screen with the keyboard, no license file open and a field node selected in
// the focused tree: the state that a refused open leaves.
class KeyboardTrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
        form = std::make_unique<TMainForm>(dialogs, dir.path() + "/");
        form->setExitFunction([](int) {});
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        form->TreeView->expandAll();
        form->TreeView->setFocus();
        giveBackTheKeyboard();
        selectField();
    }

    void TearDown() override
    {
        closeEveryBox();
        form.reset();
    }

    void selectField()
    {
        form->TreeView->setCurrentItem(form->treeItems()[3]);
        dialogs.clear();
    }

    // What the window manager does once a box has closed: the main window takes the keyboard again.
    void giveBackTheKeyboard()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }

    QTemporaryDir dir;
    BoxDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

TEST_F(KeyboardTrapTest, TheKeyThatClosesABoxOpensNoOther)
{
    const struct {
        const char *name;
        Qt::Key key;
    } closingKeys[] = {
        {"Return", Qt::Key_Return}, {"Enter", Qt::Key_Enter}, {"Escape", Qt::Key_Escape}, {"Space", Qt::Key_Space}};
    for (const auto &closing : closingKeys) {
        giveBackTheKeyboard();
        selectField();
        // Down goes down in the tree, and its release says that no file is open; the box gets the
        // closing key.
        press(Qt::Key_Down);
        EXPECT_TRUE(dialogs.messages().isEmpty()) << closing.name << ": a box before the tree moved";
        bool releasedInTheBox = false;
        whenBoxHasTheKeyboard([&](QMessageBox *box) {
            EXPECT_EQ(box->text(), kOpenFirst);
            press(closing.key);
            // Return, Enter and Escape close the box as they go down, Space as it comes up.
            releasedInTheBox = box->isVisible();
            if (releasedInTheBox)
                release(closing.key);
        });
        release(Qt::Key_Down);
        EXPECT_EQ(dialogs.messages(), QStringList{kOpenFirst}) << closing.name;
        EXPECT_EQ(form->TreeView->currentItem(), form->treeItems()[4]) << closing.name;

        giveBackTheKeyboard();
        ASSERT_TRUE(form->TreeView->hasFocus());
        if (releasedInTheBox)
            continue;
        // The key held down: its repeats come to the tree as presses and releases.
        closeAnyBoxThatComes();
        for (int repeat = 0; repeat < 3; ++repeat) {
            release(closing.key);
            press(closing.key);
        }
        release(closing.key);
        EXPECT_EQ(dialogs.messages(), QStringList{kOpenFirst}) << closing.name << ": held, it opened another box";
    }
}

TEST_F(KeyboardTrapTest, KeysOfTheTreeActOnPressAndOnTheReleaseOfThatPressOnly)
{
    // Counted beside the window's own handlers, which ask nothing of a key that moves nothing.
    int handled = 0;
    new PairedKeyEvents(
        form->TreeView, [&] { ++handled; }, [&] { ++handled; });
    const struct {
        const char *name;
        std::function<void()> keys;
        int events;
    } cases[] = {
        {"a key pressed and released in the tree",
         [] {
             press(Qt::Key_F5);
             release(Qt::Key_F5);
         },
         2},
        {"Shift+Tab from the value box: only its release comes to the tree",
         [this] {
             form->txtValue->setFocus();
             press(Qt::Key_Shift);
             press(Qt::Key_Backtab, Qt::ShiftModifier);
             ASSERT_TRUE(form->TreeView->hasFocus());
             release(Qt::Key_Backtab, Qt::ShiftModifier);
             release(Qt::Key_Shift);
         },
         0},
        {"a key held while the focus is away and back",
         [this] {
             press(Qt::Key_F5);
             form->txtValue->setFocus();
             form->TreeView->setFocus();
             release(Qt::Key_F5);
         },
         1},
        {"modifier keys alone",
         [] {
             for (const Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta}) {
                 press(key);
                 release(key);
             }
         },
         0},
    };
    for (const auto &c : cases) {
        form->TreeView->setFocus();
        selectField();
        handled = 0;
        closeAnyBoxThatComes();
        c.keys();
        EXPECT_EQ(handled, c.events) << c.name;
        EXPECT_TRUE(dialogs.messages().isEmpty()) << c.name;
        EXPECT_EQ(form->SelectedIndex, 3) << c.name;
    }
}

TEST_F(KeyboardTrapTest, TheKeyboardLeavesTheTreeForTheMenuAndTheValueBox)
{
    // Ctrl+O: the open command, and no box before it.
    dialogs.answerInput(std::nullopt);
    dialogs.cancelFile();
    closeAnyBoxThatComes();
    press(Qt::Key_Control);
    press(Qt::Key_O, Qt::ControlModifier);
    release(Qt::Key_O, Qt::ControlModifier);
    release(Qt::Key_Control);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    ASSERT_EQ(dialogs.inputRequests().size(), 1u);
    EXPECT_TRUE(dialogs.scriptUsedUp());

    // Alt+F: the File menu.
    giveBackTheKeyboard();
    dialogs.clear();
    closeAnyBoxThatComes();
    press(Qt::Key_Alt);
    press(Qt::Key_F, Qt::AltModifier);
    release(Qt::Key_F, Qt::AltModifier);
    release(Qt::Key_Alt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->mnuFile->isVisible(); }, 2000));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    form->mnuFile->close();

    // Tab: the value box has the keyboard, and no box comes, for Tab moves no selection.
    giveBackTheKeyboard();
    form->TreeView->setFocus();
    dialogs.clear();
    closeAnyBoxThatComes();
    press(Qt::Key_Tab);
    release(Qt::Key_Tab);
    EXPECT_TRUE(form->txtValue->hasFocus());
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

} // namespace
