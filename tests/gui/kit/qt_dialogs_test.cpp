/*
 * Tests QtDialogs and the builders makeInputDialog, makeChoiceBox and makeFileDialog by driving
 * the real Qt widgets. Each QtDialogs call blocks in a modal event loop. So before each call a
 * test arms whenModalShown, whose timer fires inside that loop, inspects and answers the dialog,
 * and lets the call return for its result to be checked. The tests cover titles, texts, icons and
 * buttons, and what input, choice and file queries return on accept or cancel. They also cover how
 * a choice box's optional field and details are laid out, focused and tabbed through, and that a
 * system message neither blocks nor has an owner.
 */
#include "gui/kit/dialog_widgets.h"
#include "gui/kit/qt_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Runs `inspect` on the next modal dialog of type T once it is up, from inside its event loop.
// Should the dialog never come, every modal window is rejected so the test fails instead of hanging.
template <typename T> void whenModalShown(std::function<void(T *)> inspect, int triesLeft = 500)
{
    // Polls every 10 ms, so the default 500 tries wait about five seconds. Each retry is a new
    // single-shot timer carrying one try fewer, so nothing nests on the stack while waiting.
    QTimer::singleShot(10, [inspect = std::move(inspect), triesLeft] {
        if (auto *dialog = qobject_cast<T *>(QApplication::activeModalWidget())) {
            inspect(dialog);
        } else if (triesLeft > 0) {
            whenModalShown<T>(inspect, triesLeft - 1);
        } else {
            ADD_FAILURE() << "expected dialog did not appear";
            // Loops because modal dialogs can be stacked. It stops at the first active modal
            // widget that is not a QDialog, or when none is left.
            while (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                modal->reject();
        }
    });
}

QDialogButtonBox::StandardButtons buttonsOf(QWidget *dialog)
{
    auto *box = dialog->findChild<QDialogButtonBox *>();
    // An empty set when there is no button box makes the comparison fail instead of dereferencing
    // null.
    return box ? box->standardButtons() : QDialogButtonBox::StandardButtons{};
}

TEST(QtDialogs, MessageAndErrorBoxesCarryTheApplicationTitle)
{
    struct {
        std::function<void(QtDialogs &)> show;
        QMessageBox::Icon icon;
    } const cases[] = {
        {[](QtDialogs &d) { d.showMessage("The License File loaded successfully!"); }, QMessageBox::NoIcon},
        {[](QtDialogs &d) { d.showError("The License File loaded successfully!"); }, QMessageBox::Critical},
    };
    for (const auto &c : cases) {
        QtDialogs dialogs;
        bool inspected = false;
        // Must be armed before c.show, because show does not return until the box is closed. The
        // inspected flag proves the callback ran rather than show returning without a box.
        whenModalShown<QMessageBox>([&](QMessageBox *box) {
            inspected = true;
            EXPECT_EQ(box->windowTitle(), "Quillmark");
            EXPECT_EQ(box->text(), "The License File loaded successfully!");
            EXPECT_EQ(box->icon(), c.icon);
            EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
            box->button(QMessageBox::Ok)->click();
        });
        c.show(dialogs);
        EXPECT_TRUE(inspected);
    }
}

TEST(QtDialogs, ErrorReportKeepsItsTextAndSaysTheReasonUnderIt)
{
    QtDialogs dialogs;
    bool inspected = false;
    whenModalShown<QMessageBox>([&](QMessageBox *box) {
        inspected = true;
        EXPECT_EQ(box->windowTitle(), "Quillmark");
        EXPECT_EQ(box->text(), "Error #-3 occured.");
        EXPECT_EQ(box->informativeText(), "Variable number out of range.");
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
        // Seen at once: no details button to press first.
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        // The single-button count rules out any extra, non-standard button beside Ok.
        EXPECT_EQ(box->buttons().size(), 1);
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.showErrorReport("Error #-3 occured.", "Variable number out of range.");
    EXPECT_TRUE(inspected);
}

// The third case checks truncation: "abcdef" with a maximum length of 4 is expected to show as
// "abcd".
TEST(QtDialogs, InputDialogIsBuiltFromTheRequest)
{
    struct {
        InputRequest request;
        QLineEdit::EchoMode echo;
    } const cases[] = {
        {{"Please enter the password needed to open the License File.", "Password", "tulipcab", 255, true},
         QLineEdit::Password},
        {{"Please enter the Computer ID:", "Add Computer ID", "", 255, false}, QLineEdit::Normal},
        {{"Short", "Cut", "abcdef", 4, false}, QLineEdit::Normal},
    };
    for (const auto &c : cases) {
        const auto dialog = makeInputDialog(c.request, nullptr);
        auto *edit = dialog->findChild<QLineEdit *>();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(dialog->windowTitle(), c.request.title);
        EXPECT_EQ(dialog->labelText(), c.request.label);
        EXPECT_EQ(dialog->textEchoMode(), c.echo);
        // The echo mode is checked on the line edit as well as the dialog, since what is typed
        // goes to the edit.
        EXPECT_EQ(edit->echoMode(), c.echo);
        EXPECT_EQ(edit->maxLength(), c.request.maxLength);
        EXPECT_EQ(dialog->textValue(), c.request.initialText.left(c.request.maxLength));
        EXPECT_EQ(buttonsOf(dialog.get()), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    }
}

TEST(QtDialogs, InputQueryGivesTheTypedTextOrNothingOnCancel)
{
    QtDialogs dialogs;
    const InputRequest request{"Find", "Find Computer ID", "12", 5, false};

    whenModalShown<QInputDialog>([](QInputDialog *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>();
        // Moves the cursor to the end without selecting, so the typed keys append to "12". With a
        // maximum of 5, "345" is kept and "67" is dropped, giving "12345".
        edit->end(false);
        QTest::keyClicks(edit, "34567"); // only three more fit
        dialog->accept();
    });
    EXPECT_EQ(dialogs.inputQuery(request), QString("12345"));

    whenModalShown<QInputDialog>([](QInputDialog *dialog) {
        dialog->findChild<QLineEdit *>()->clear();
        dialog->accept();
    });
    // An accepted empty field answers an empty string, which is distinct from the nullopt of a
    // cancel.
    EXPECT_EQ(dialogs.inputQuery(request), QString(""));

    whenModalShown<QInputDialog>([](QInputDialog *dialog) { dialog->reject(); });
    EXPECT_EQ(dialogs.inputQuery(request), std::nullopt);
}

TEST(QtDialogs, ChoiceGivesThePositionOfTheButtonPressedOrNothingOnCancel)
{
    QtDialogs dialogs;
    const ChoiceRequest request{"Issuer Key", "Which one?", {"&Create", "C&hoose"}};
    for (int pressed : {0, 1}) {
        whenModalShown<QMessageBox>([pressed](QMessageBox *box) {
            EXPECT_EQ(box->windowTitle(), "Issuer Key");
            EXPECT_EQ(box->text(), "Which one?");
            QList<QPushButton *> choices;
            // Choice buttons are told from Cancel by their AcceptRole. The test expects their
            // order in buttons() to match the order of the captions, so that choices[pressed]
            // answers pressed.
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::AcceptRole)
                    choices << qobject_cast<QPushButton *>(button);
            ASSERT_EQ(choices.size(), 2);
            choices[pressed]->click();
        });
        EXPECT_EQ(dialogs.askChoice(request), pressed);
    }
    whenModalShown<QMessageBox>([](QMessageBox *box) { box->button(QMessageBox::Cancel)->click(); });
    EXPECT_EQ(dialogs.askChoice(request), std::nullopt);
}

// The caption of the button that has the keyboard focus in a choice box, or the class of what else
// has it, once the box has given it.
QString focusedCaption(QMessageBox *box)
{
    // If the box never gives the focus, the wait fails and the caption is "nothing".
    EXPECT_TRUE(QTest::qWaitFor([box] { return box->focusWidget() != nullptr; }));
    QWidget *focused = box->focusWidget();
    if (auto *button = qobject_cast<QAbstractButton *>(focused))
        return button->text();
    // Falling back to the class name lets a mismatch say what took the focus.
    return focused ? focused->metaObject()->className() : "nothing";
}

TEST(QtDialogs, AChoicesFieldStandsAboveTheButtonsWhichKeepTheFocusAndGivesItsText)
{
    QtDialogs dialogs;
    ChoiceRequest request{"Issuer Key", "Which one?", {"&Create", "C&hoose"}};
    QString focusedWithout;
    // A first run without a field records which button holds the focus, as a baseline that adding
    // a field must not change.
    whenModalShown<QMessageBox>([&](QMessageBox *box) {
        focusedWithout = focusedCaption(box);
        box->button(QMessageBox::Cancel)->click();
    });
    dialogs.askChoice(request);

    const struct {
        const char *name;
        std::optional<int> pressed;
        QString textAfter;
    } cases[] = {
        {"first", 0, "Quillmark Pro"}, {"second", 1, "Quillmark Pro"}, {"cancelled", std::nullopt, "Quillmark"}};
    for (const auto &c : cases) {
        // A new field for each case, since askChoice writes its text back into it.
        ChoiceField field{"&Product:", "Quillmark", 50};
        request.field = &field;
        whenModalShown<QMessageBox>([&](QMessageBox *box) {
            auto *edit = box->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            EXPECT_EQ(edit->text(), "Quillmark") << c.name;
            EXPECT_EQ(edit->maxLength(), 50);
            // The accessible name is expected to be the label without its mnemonic '&' and
            // trailing ':'.
            EXPECT_EQ(edit->accessibleName(), "Product");
            const QLabel *label = nullptr;
            for (const QLabel *candidate : box->findChildren<QLabel *>())
                if (candidate->buddy() == edit)
                    label = candidate;
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->text(), "&Product:");
            EXPECT_EQ(focusedCaption(box), focusedWithout) << c.name;
            // Maps each widget's origin into the box's coordinates, so widgets with different
            // parents can be compared by height.
            const auto top = [box](const QWidget *w) { return w->mapTo(box, QPoint(0, 0)).y(); };
            // qt_msgbox_label is the object name QMessageBox gives the label holding its main
            // text.
            const QWidget *text = box->findChild<QLabel *>("qt_msgbox_label");
            const QWidget *buttons = box->findChild<QDialogButtonBox *>();
            EXPECT_GE(top(edit), top(text) + text->height()) << c.name << ": under the text";
            EXPECT_LE(top(edit) + edit->height(), top(buttons)) << c.name << ": above the buttons";
            edit->setText("Quillmark Pro");
            QList<QPushButton *> choices;
            for (QAbstractButton *button : box->buttons())
                if (box->buttonRole(button) == QMessageBox::AcceptRole)
                    choices << qobject_cast<QPushButton *>(button);
            ASSERT_EQ(choices.size(), 2);
            if (c.pressed)
                choices[*c.pressed]->click();
            else
                box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(dialogs.askChoice(request), c.pressed) << c.name;
        EXPECT_EQ(field.text, c.textAfter) << c.name;
    }
}

// Tab goes round every control of a question once, in the order they stand: the field, then the
// buttons from left to right, Cancel among them.
TEST(QtDialogs, TabReachesEveryControlOfAChoiceInTheOrderTheyStand)
{
    for (const bool withField : {true, false}) {
        ChoiceField field{"&Product:", "Quillmark", 50};
        const ChoiceRequest request{
            "Issuer Key", "Which one?", {"&Create", "C&hoose", "&Set"}, withField ? &field : nullptr};
        // Shown without a modal loop, so the test can move the focus itself and needs no timer
        // callback.
        const ChoiceBox choice = makeChoiceBox(request, nullptr);
        choice.box->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(choice.box.get()));

        QList<QWidget *> standing;
        if (choice.field)
            standing << choice.field;
        QList<QAbstractButton *> buttons = choice.box->buttons();
        // Sorted by screen x to get the order the buttons stand in, which the order of buttons()
        // need not match.
        std::sort(buttons.begin(), buttons.end(), [](const QWidget *a, const QWidget *b) {
            return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
        });
        for (QAbstractButton *button : buttons)
            standing << button;
        // Three captions plus Cancel make 4 controls, and the field makes 5.
        ASSERT_EQ(standing.size(), withField ? 5 : 4);

        standing.constFirst()->setFocus(Qt::TabFocusReason);
        QList<QWidget *> visited;
        // Records the focus before each Tab. After size presses the focus should be back on the
        // first control.
        for (qsizetype i = 0; i < standing.size(); ++i) {
            visited << QApplication::focusWidget();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(visited, standing) << (withField ? "with" : "without") << " a field";
        EXPECT_EQ(QApplication::focusWidget(), standing.constFirst()) << "Tab goes round";
    }
}

TEST(QtDialogs, EnterInAChoicesFieldAnswersTheFieldsChoiceNotTheDefaultButton)
{
    const struct {
        int enterChoice;
        // An enterChoice of 1 makes Enter in the field answer choice 1. An enterChoice of -1 makes
        // Enter answer nothing, so the box must stay open rather than fall to the default button.
        std::optional<int> answer;
    } cases[] = {{1, 1}, {-1, std::nullopt}};
    for (const auto &c : cases) {
        QtDialogs dialogs;
        ChoiceField field{"&Product:", "Quillmark", 50, c.enterChoice};
        const ChoiceRequest request{"Issuer Key", "Which one?", {"&Create", "C&hoose"}, &field};
        bool stayedOpen = false;
        whenModalShown<QMessageBox>([&](QMessageBox *box) {
            auto *edit = box->findChild<QLineEdit *>();
            ASSERT_NE(edit, nullptr);
            edit->setFocus();
            edit->setText("Quillmark Pro");
            QTest::keyClick(edit, Qt::Key_Return);
            // Read straight after the key press: if Enter answered, the box is already hidden.
            stayedOpen = box->isVisible();
            if (stayedOpen)
                box->button(QMessageBox::Cancel)->click();
        });
        EXPECT_EQ(dialogs.askChoice(request), c.answer) << c.enterChoice;
        EXPECT_EQ(stayedOpen, !c.answer.has_value()) << c.enterChoice;
        // The text is written back only when Enter gave an answer.
        EXPECT_EQ(field.text, c.answer ? "Quillmark Pro" : "Quillmark") << c.enterChoice;
    }
}

TEST(QtDialogs, ASelectableMessageCanBeSelectedAndCopied)
{
    QtDialogs dialogs;
    bool inspected = false;
    whenModalShown<QMessageBox>([&](QMessageBox *box) {
        inspected = true;
        EXPECT_EQ(box->windowTitle(), "Quillmark");
        EXPECT_EQ(box->text(), "Its public key:\nVLK1:3F2A-91C0:abc");
        EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
        const Qt::TextInteractionFlags flags = box->findChild<QLabel *>("qt_msgbox_label")->textInteractionFlags();
        EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByMouse));
        EXPECT_TRUE(flags.testFlag(Qt::TextSelectableByKeyboard));
        box->button(QMessageBox::Ok)->click();
    });
    dialogs.showSelectableMessage("Its public key:\nVLK1:3F2A-91C0:abc");
    EXPECT_TRUE(inspected);
}

TEST(QtDialogs, AChoicesDetailsAreShownWholeToBeReadAndCopied)
{
    const QString publicKey = "VLK1:3F2A-91C0:0lO1Il0lO1Il0lO1Il0lO1Il0lO1Il0lO1Il0lO1Il0";
    // Only the second detail has the flag set, and after Copy the clipboard is expected to hold
    // its text. So the flag marks the detail that the Copy button takes.
    const std::vector<ChoiceDetail> details{{"Key &ID:", "3F2A-91C0", false}, {"Public &key:", publicKey, true}};
    QtDialogs dialogs;
    ChoiceField field{"&Product:", "Quillmark", 50};
    ChoiceRequest request{"Issuer Key", "Which one?", {"&Create", "C&hoose"}, &field};
    QString focusedWithout;
    // A baseline run with the field but no details, to check that adding details does not move the
    // focus.
    whenModalShown<QMessageBox>([&](QMessageBox *box) {
        focusedWithout = focusedCaption(box);
        box->button(QMessageBox::Cancel)->click();
    });
    dialogs.askChoice(request);

    request.details = details;
    // Cleared so that the final check proves the Copy button put the text there.
    QGuiApplication::clipboard()->clear();
    bool inspected = false;
    whenModalShown<QMessageBox>([&](QMessageBox *box) {
        inspected = true;
        EXPECT_EQ(focusedCaption(box), focusedWithout) << "the buttons keep the focus";
        const auto top = [box](const QWidget *w) { return w->mapTo(box, QPoint(0, 0)).y(); };
        const QWidget *text = box->findChild<QLabel *>("qt_msgbox_label");
        // below tracks the bottom of the last widget checked. Each detail must start at or under
        // it, which makes the details stack in the order given.
        int below = top(text) + text->height();
        for (const ChoiceDetail &detail : details) {
            SCOPED_TRACE(detail.label.toStdString());
            QLineEdit *edit = nullptr;
            for (QLineEdit *candidate : box->findChildren<QLineEdit *>())
                if (candidate->text() == detail.text)
                    edit = candidate;
            ASSERT_NE(edit, nullptr);
            EXPECT_TRUE(edit->isReadOnly());
            EXPECT_EQ(edit->accessibleName(), QString(detail.label).remove('&').remove(':'));
            const QFontMetrics metrics = edit->fontMetrics();
            // Equal advances for 'l' and 'W' show that a monospaced font is in use.
            EXPECT_EQ(metrics.horizontalAdvance('l'), metrics.horizontalAdvance('W')) << "fixed width";
            EXPECT_GT(edit->width(), metrics.horizontalAdvance(detail.text)) << "shown whole";
            edit->selectAll();
            EXPECT_EQ(edit->selectedText(), detail.text);
            EXPECT_GE(top(edit), below) << "in the order given, under the text";
            below = top(edit) + edit->height();
            edit->setFocus();
            // Return in a read-only detail must not close the box.
            QTest::keyClick(edit, Qt::Key_Return);
            EXPECT_TRUE(box->isVisible()) << "Enter in a detail answers nothing";
        }
        for (const QLineEdit *candidate : box->findChildren<QLineEdit *>()) {
            // The field is found by its untouched text and must sit below the last detail.
            if (candidate->text() == "Quillmark") {
                EXPECT_LE(below, top(candidate)) << "the field comes after the details";
            }
        }
        const QList<QPushButton *> copies = box->findChildren<QPushButton *>("btnCopy");
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(copies[0]->text(), "&Copy");
        // With autoDefault off, the Copy button does not become the default button when it has the
        // focus.
        EXPECT_FALSE(copies[0]->autoDefault());
        copies[0]->click();
        EXPECT_TRUE(box->isVisible()) << "copying answers nothing";
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(dialogs.askChoice(request), std::nullopt);
    EXPECT_TRUE(inspected);
    // Checked after the box is cancelled: the copy survives the box closing.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), publicKey);
}

TEST(QtDialogs, FileDialogsAddNoSuffixAndDoNotAskBeforeReplacing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
        const auto dialog =
            makeFileDialog({"Export", "Text Files (*.txt)|*.txt", dir.filePath("chosen.txt")}, mode, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Export");
        EXPECT_EQ(dialog->acceptMode(), mode);
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        // The "description|patterns" filter becomes Qt's "description (patterns)". The description
        // is kept as written, so "(*.txt)" appears twice.
        EXPECT_EQ(dialog->nameFilters(), QStringList{"Text Files (*.txt) (*.txt)"});
        // The start folder is taken from the folder of the initial file name.
        EXPECT_EQ(dialog->directory().absolutePath(), dir.path());
    }
}

// Types a name into the file dialog as a user would, once the dialog has listed its folder (it
// does that in the background), and confirms it.
void typeNameAndConfirm(QFileDialog *dialog, const QString &folder, const QString &name)
{
    auto *model = dialog->findChild<QFileSystemModel *>();
    auto *nameEdit = dialog->findChild<QLineEdit *>("fileNameEdit");
    if (!model || !nameEdit) {
        ADD_FAILURE() << "file dialog without its model or name field";
        dialog->reject();
        return;
    }
    // Waits for the background listing. The folder must hold at least one entry, or the wait times
    // out and fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) > 0; }));
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
    nameEdit->setFocus();
    nameEdit->selectAll();
    QTest::keyClicks(nameEdit, name);
    static_cast<QDialog *>(dialog)->accept(); // QFileDialog hides accept(); its own checks still run
}

TEST(QtDialogs, FileDialogsKeepTheLastConfirmedName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString existing = dir.filePath("existing.lf");
    QFile(existing).open(QIODevice::WriteOnly);
    const QString fresh = dir.filePath("fresh");

    QtDialogs dialogs;
    // A two-filter string in the same "description|patterns" form, with spaces around the bars.
    FileDialog file{"Open License File", "License Files (*.lf;*ini) |*.lf;*.ini| All Files (*.*) | *.*",
                    dir.filePath("start.lf")};

    whenModalShown<QFileDialog>([&](QFileDialog *dialog) {
        EXPECT_EQ(dialog->windowTitle(), "Open License File");
        typeNameAndConfirm(dialog, dir.path(), "existing.lf");
    });
    // A confirmed open returns true and stores the full path in file.fileName.
    EXPECT_TRUE(dialogs.executeOpen(file));
    EXPECT_EQ(file.fileName, existing);

    whenModalShown<QFileDialog>([&](QFileDialog *dialog) {
        // The next dialog starts in the folder of the last confirmed name. Canonical paths make
        // the comparison ignore links in the temporary path.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        dialog->reject();
    });
    // A rejected dialog returns false and leaves the stored name as it was.
    EXPECT_FALSE(dialogs.executeOpen(file));
    EXPECT_EQ(file.fileName, existing);

    // Open takes a name that does not exist (the library reports it); save replaces a file without
    // asking; a name without extension stays as typed.
    struct {
        bool save;
        QString target;
    } const confirmations[] = {{false, fresh}, {true, existing}, {true, fresh}};
    for (const auto &c : confirmations) {
        whenModalShown<QFileDialog>(
            [&](QFileDialog *dialog) { typeNameAndConfirm(dialog, dir.path(), QFileInfo(c.target).fileName()); });
        EXPECT_TRUE(c.save ? dialogs.executeSave(file) : dialogs.executeOpen(file));
        EXPECT_EQ(file.fileName, c.target) << (c.save ? "save" : "open");
    }
}

TEST(QtDialogs, SystemMessageLeavesTheWindowsUsable)
{
    QPushButton mainWindow("Read Selected");
    int clicks = 0;
    QObject::connect(&mainWindow, &QPushButton::clicked, [&] { ++clicks; });
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    // The dialogs get the main window as their parent, yet the system message is expected to have
    // no owner.
    QtDialogs dialogs(&mainWindow);

    dialogs.showSystemMessage("Error", "Error #  -3 occured.", "Variable number out of range.");

    // It returned at once; the box is up, ownerless and blocks nothing.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // A QPointer becomes null when the box is deleted, which the last check relies on.
    QPointer<QMessageBox> box;
    // Having no parent, the box is looked for among the top-level widgets.
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *candidate = qobject_cast<QMessageBox *>(widget); candidate && candidate->isVisible())
            box = candidate;
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parent(), nullptr);
    EXPECT_EQ(box->windowModality(), Qt::NonModal);
    EXPECT_EQ(box->windowTitle(), "Error");
    EXPECT_EQ(box->text(), "Error #  -3 occured.");
    EXPECT_EQ(box->informativeText(), "Variable number out of range.");
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    // The click reaching the main window shows that the box blocks no input.
    QTest::mouseClick(&mainWindow, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);

    box->button(QMessageBox::Ok)->click();
    // Runs the pending deferred deletions, so a box scheduled for deletion on close is gone before
    // the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}

} // namespace
