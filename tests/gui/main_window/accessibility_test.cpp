// Both windows and the new-password dialog, as assistive technology and the keyboard see them:
// every focusable element has a name, every command has a mnemonic of its own.
#include "main_form_fixture.h"
#include "support/accessibility_checks.h"

#include "gui/computer_list/auth_comps_form.h"
#include "gui/kit/dialog_widgets.h"
#include "gui/kit/new_password_dialog.h"
#include "gui/main_window/new_password_request.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// Shows the window and waits until it is exposed before walking its accessibility tree from the
// root; an empty list means no checked element lacked a name.
QStringList unnamedElements(QWidget *window)
{
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QStringList unnamed;
    // A row's later columns (a file's size, a folder has none) are values, read with the row and
    // named by their column header; the first names the row.
    collectUnnamed(QAccessible::queryAccessibleInterface(window), window->objectName(), unnamed,
                   [](QAccessibleInterface *iface) {
                       // Only table cells report a cell interface; cells past the first column are
                       // skipped, while the first column is still checked.
                       const QAccessibleTableCellInterface *cell = iface->tableCellInterface();
                       return cell && cell->columnIndex() > 0;
                   });
    return unnamed;
}

// Separators carry no caption and are left out; every other action's text goes in with its
// mnemonic marker.
QStringList menuCaptions(const QWidget *menu)
{
    QStringList captions;
    for (const QAction *action : menu->actions())
        if (!action->isSeparator())
            captions << action->text();
    return captions;
}

TEST_F(ShownFormTest, MainWindowElementsAllHaveNames)
{
    openInForm(createLicense("a.lf"));
    // Expanding every node makes the child rows part of the checked tree too.
    form->TreeView->expandAll();
    EXPECT_EQ(unnamedElements(form.get()), QStringList{});
    // The tree must also carry a description for assistive technology.
    EXPECT_FALSE(form->TreeView->accessibleDescription().isEmpty());
}

TEST_F(ShownFormTest, AuthorizedComputersWindowElementsAllHaveNames)
{
    const QString path = createLicense("a.lf");
    const int32_t setup = rawOpen(path);
    // One computer ID is added through the raw handle, and the handle is closed, before the window
    // opens the file, so the list has a row to check.
    ASSERT_EQ(vl_copyadd(setup, VL_COPY_APPEND, 17), VL_OK);
    vl_lfclose(setup);
    openInForm(path);
    TAuthCompsForm list(dialogs);
    EXPECT_EQ(unnamedElements(&list), QStringList{});
    list.hide();
}

TEST(NewPasswordDialogAccess, ElementsAllHaveNamesAndMnemonicsOfTheirOwn)
{
    // The dialog is built without being shown; unnamedElements shows it.
    NewPasswordDialog dialog(newPasswordRequest("New", "/tmp/x.lf", true));
    EXPECT_EQ(unnamedElements(&dialog), QStringList{});

    QStringList captions;
    // Only labels with a buddy caption a field; together with the copy check box they make the
    // four captions that must not share a mnemonic.
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->buddy())
            captions << label->text();
    // Asserted first so that a missing check box stops the test before it is dereferenced.
    ASSERT_NE(dialog.chkCopyIds, nullptr);
    captions << dialog.chkCopyIds->text();
    EXPECT_EQ(captions.size(), 4);
    EXPECT_EQ(mnemonicProblems(captions), QStringList{});
    // Whichever of OK and Cancel the style gives a mnemonic must not take one of the fields'.
    for (const QAbstractButton *button : dialog.findChildren<QPushButton *>())
        if (!mnemonic(button->text()).isEmpty())
            captions << button->text();
    EXPECT_EQ(mnemonicProblems(captions), QStringList{});
    dialog.hide();
}

TEST_F(MainFormTest, TheIssuerKeyBoxHasMnemonicsOfItsOwn)
{
    // Without a key and with one: the product can be set alone only with one.
    char publicKey[VL_PUBLIC_KEY_SIZE] = {};
    ASSERT_EQ(vl_keycreate(QFile::encodeName(folder + "issuer.vlkey").constData(), "issuer passphrase", VL_KDF_MIN,
                           publicKey),
              VL_OK);
    // The first pass cancels the choice with no key chosen. The second pass first chooses the key
    // file by answering choice 1, the file and its passphrase, then opens the box again and
    // cancels it.
    for (const bool chosen : {false, true}) {
        if (chosen) {
            dialogs.answerChoice(1);
            dialogs.confirmFile(folder + "issuer.vlkey");
            dialogs.answerInput("issuer passphrase");
            form->mnuToolsIssuerKey->trigger();
        }
        dialogs.answerChoice(std::nullopt);
        form->mnuToolsIssuerKey->trigger();
        // The last recorded request is rebuilt as a real box, so the box a user would see is the
        // one that gets checked.
        ScriptedDialogs::AskedChoice asked = dialogs.choiceRequests().back();
        ASSERT_TRUE(asked.field.has_value());
        // Points the copied request at the field held in this copy, which is the field the box is
        // then built from.
        asked.request.field = &*asked.field;
        const ChoiceBox box = makeChoiceBox(asked.request, nullptr);
        ASSERT_NE(box.field, nullptr);
        EXPECT_EQ(unnamedElements(box.box.get()), QStringList{}) << chosen;
        // The field, every choice, and whichever of Cancel's captions the style gives a mnemonic.
        QStringList captions{asked.field->label};
        for (const QString &choice : asked.request.choices)
            captions << choice;
        for (QAbstractButton *button : box.box->buttons())
            if (box.box->buttonRole(button) != QMessageBox::AcceptRole && !mnemonic(button->text()).isEmpty())
                captions << button->text();
        EXPECT_EQ(mnemonicProblems(captions), QStringList{}) << chosen;
        box.box->hide();
        dialogs.clear();
    }
}

TEST_F(ShownFormTest, TheSignatureLineSaysWhatItShows)
{
    const QByteArray keyFile = QFile::encodeName(folder + "issuer.vlkey");
    char publicKey[VL_PUBLIC_KEY_SIZE] = {};
    ASSERT_EQ(vl_keycreate(keyFile.constData(), "issuer passphrase", VL_KDF_MIN, publicKey), VL_OK);
    // The key's identifier is the second colon-separated part of the public key text.
    const QString keyId = QString::fromLatin1(publicKey).section(':', 1, 1);
    const QString unsignedFile = createLicense("unsigned.lf");
    const QString signedFile = createLicense("signed.lf");
    const int32_t license = rawOpen(signedFile);
    int32_t key = 0;
    ASSERT_EQ(vl_keyopen(keyFile.constData(), "issuer passphrase", &key), VL_OK);
    // The license gets the key attached and a variable written before it is closed; the loop below
    // expects the window to show it as signed by this key.
    ASSERT_EQ(vl_keyattach(license, key), VL_OK);
    ASSERT_EQ(vl_setvarchar(license, 1, "Customer"), VL_OK);
    vl_keyclose(key);
    vl_lfclose(license);
    dialogs.answerChoice(1);
    dialogs.confirmFile(folder + "issuer.vlkey");
    dialogs.answerInput("issuer passphrase");
    form->mnuToolsIssuerKey->trigger();
    // A fully used script shows the key was chosen before the files are opened.
    ASSERT_TRUE(dialogs.scriptUsedUp());
    dialogs.clear();

    auto *line = form->findChild<QLabel *>("lblSignature");
    ASSERT_NE(line, nullptr);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Read as a screen reader reads it, after each change of the line.
    for (const auto &[file, text] :
         {std::pair{signedFile, "Signed by issuer key " + keyId}, std::pair{unsignedFile, QString("Not signed")},
          std::pair{signedFile, "Signed by issuer key " + keyId}}) {
        // The files alternate signed, unsigned, signed, so the line is checked after changing in
        // both directions.
        openInForm(file);
        ASSERT_EQ(line->text(), text);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(line);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->text(QAccessible::Name), text);
        // The accessible description follows the line's tooltip.
        EXPECT_EQ(read->text(QAccessible::Description), line->toolTip());
    }
}

// The other dialogs the window opens, each as its maker builds it for the window's requests.
TEST_F(MainFormTest, EveryOtherDialogsElementsAllHaveNames)
{
    // These are declared outside the table because the file-dialog makers below capture them by
    // reference.
    FileDialog open{"Open License File", "License Files (*.lf)|*.lf|All Files (*.*)|*.*", folder + "a.lf"};
    FileDialog save{"Save Exported License File Data...", "Text Files (*.txt)|*.txt", folder + "a.txt"};
    const struct {
        const char *name;
        std::function<std::unique_ptr<QWidget>()> make;
    } windows[] = {
        {"password prompt",
         [] {
             return makeInputDialog(
                 {"Please enter the password needed to open the License File.", "Password", "tulipcab", 255, true},
                 nullptr);
         }},
        {"input query",
         [] {
             return makeInputDialog({"Please enter the Computer ID:", "Add Computer ID", {}, 255, false}, nullptr);
         }},
        {"message",
         [] { return makeMessageBox(QMessageBox::NoIcon, "The License File loaded successfully!", nullptr); }},
        {"error box",
         [] { return makeMessageBox(QMessageBox::Critical, "'x' is not a valid integer value", nullptr); }},
        {"system message",
         [] { return std::unique_ptr<QWidget>(makeSystemMessageBox("Error", "Error #  -8 occured.", "Why.")); }},
        {"question",
         [] {
             // Only the box is kept; it is moved out of the returned ChoiceBox.
             return std::move(makeChoiceBox({"Question", "Which one?", {"&Yes", "&No"}}, nullptr).box);
         }},
        {"open file", [&] { return makeFileDialog(open, QFileDialog::AcceptOpen, nullptr); }},
        {"save file", [&] { return makeFileDialog(save, QFileDialog::AcceptSave, nullptr); }},
    };
    for (const auto &w : windows) {
        const std::unique_ptr<QWidget> window = w.make();
        // The unique_ptr owns the window, so the window must not also delete itself when it is
        // closed.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        // Each failure names the window it came from.
        EXPECT_EQ(unnamedElements(window.get()), QStringList{}) << w.name;
        window->hide();
    }
}

TEST_F(MainFormTest, EveryMenuCommandHasAMnemonicOfItsOwn)
{
    EXPECT_EQ(mnemonicProblems(menuCaptions(form->MainMenu1)), QStringList{});
    // The menu bar's captions are checked together, then each menu's own commands.
    for (QMenu *menu : {form->mnuFile, form->mnuTools, form->mnuHelp})
        EXPECT_EQ(mnemonicProblems(menuCaptions(menu)), QStringList{}) << menu->title().toStdString();
}

TEST_F(MainFormTest, EveryControlTakesTheFocusFromTheKeyboard)
{
    TAuthCompsForm list(dialogs);
    NewPasswordDialog dialog(newPasswordRequest("New", "/tmp/x.lf", true));
    for (QWidget *window : std::initializer_list<QWidget *>{form.get(), &list, &dialog}) {
        for (const QWidget *control : window->findChildren<QWidget *>()) {
            // Buttons, line edits, combo boxes and item views count as controls; inherits() also
            // matches their subclasses by class name.
            const bool input = qobject_cast<const QAbstractButton *>(control) || control->inherits("QLineEdit") ||
                               control->inherits("QComboBox") || control->inherits("QAbstractItemView");
            // Hidden parts (the tree's header, a combo box's popup list) are no controls of their own.
            if (input && control->isVisibleTo(window)) {
                // Only the tab-focus bit is required; a control focusable by click alone fails.
                EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus) << control->metaObject()->className();
            }
        }
    }
}

} // namespace
