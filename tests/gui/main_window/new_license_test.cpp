// File > New License File... and File > New License from This One..., driven through scripted
// dialogs against the real library.
#include "main_form_fixture.h"

#include "gui/main_window/recent_files.h"
#include "license_model/license_values.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>

namespace {

// The one message recorded after a file is made and opened in the window; tests compare whole
// message lists against it, so any extra box makes them fail.
const QString kLoaded = "The License File loaded successfully!";
// The save dialog's filter, compared character for character, spacing included, so a change to the
// window's filter text must be made here too.
const QString kFilter = "License Files (*.lf;*ini) |*.lf;*.ini| All Files (*.*) | *.*";

// Builds a scripted answer to the new-password dialog from the typed text, strength VL_KDF_MIN and
// the copy-IDs choice; copyIds defaults to false because only the command that copies from the
// open file offers it.
NewPasswordAnswer password(const QString &text, bool copyIds = false)
{
    return {text, VL_KDF_MIN, copyIds};
}

// Reads a whole file so tests can check it was left untouched byte for byte; a failed open is
// reported with the path and yields empty bytes, so a later comparison fails as well.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs File > New once with a name given without an extension and a password, then checks the
// created file, the tree captions, the dialogs recorded and that the file both opens with that
// password and takes a write from the window.
TEST_F(ShownFormTest, NewCreatesOpensAndFillsTheTree)
{
    // Answers are queued before the trigger and used up in order: first the save dialog, then the
    // password dialog.
    dialogs.confirmFile(folder + "customer");
    dialogs.answerNewPassword(password("s3cret"));
    form->mnuFileNew->trigger();

    const QString created = folder + "customer.lf";
    // Only "customer" was typed, so this checks that the window appends ".lf" before it creates
    // the file.
    ASSERT_TRUE(QFile::exists(created)) << "the extension is added to a name without one";
    ASSERT_TRUE(form->license().isOpen());
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    // A fresh file's captions: node 34 shows the number 0, node 64 an all-zero date, and node 1
    // only its caption.
    EXPECT_EQ(caption(34), "Product Serial Number - 0");
    EXPECT_EQ(caption(64), "Soft Expiration Date - 0/0/0");
    EXPECT_EQ(caption(1), "Company Name");
    // No override cursor may be left behind once the command has finished.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Exactly three boxes are recorded, and the save dialog comes first; the text recorded for it
    // is its filter.
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::Save);
    EXPECT_EQ(dialogs.shown()[0].title, "New License File");
    EXPECT_EQ(dialogs.shown()[0].text, kFilter) << "the open dialog's filter";
    const NewPasswordRequest request = dialogs.newPasswordRequests().at(0);
    EXPECT_EQ(request.title, "Password of the New License File");
    EXPECT_EQ(request.fileName, created);
    // The password dialog preselects the first of the two strengths it offers, and it does not
    // offer to copy IDs when a file is made from nothing.
    EXPECT_EQ(request.defaultStrength, VL_KDF_INTERACTIVE);
    ASSERT_EQ(request.strengths.size(), 2u);
    EXPECT_EQ(request.strengths[0].value, VL_KDF_INTERACTIVE);
    EXPECT_EQ(request.strengths[1].value, VL_KDF_MODERATE);
    EXPECT_FALSE(request.offerCopyIds);

    // The file opens with the password given, and the window writes to it.
    vl_lfclose(rawOpen(created, "s3cret"));
    // The created file becomes the only entry in the recent-files list.
    EXPECT_EQ(RecentFiles().files(), QStringList{created});
    // SelectedIndex is set directly instead of clicking the tree; node 1 is the field read back
    // below as character variable 1.
    form->SelectedIndex = 1;
    form->txtValue->setText("Acme");
    form->btnWriteClick();
    // A separate raw handle reads the value from disk, so this proves the write reached the new
    // file and not only the window.
    const int32_t check = rawOpen(created, "s3cret");
    char value[VL_CHAR_MAX + 1]{};
    EXPECT_EQ(vl_getvarchar(check, 1, value), VL_OK);
    EXPECT_STREQ(value, "Acme");
    vl_lfclose(check);
}

TEST_F(ShownFormTest, NewThatIsCancelledOrRefusedChangesNothing)
{
    const QString existing = createLicense("existing.lf");
    const QByteArray existingBytes = fileBytes(existing);
    openInForm(createLicense("open.lf"));
    const std::string openFile = form->license().file();

    // A nullopt fileName cancels the save dialog; with asksPassword true, a nullopt answer cancels
    // the password dialog. A name of an existing file, even one typed without ".lf", is refused
    // before any password is asked, and the message names the full path with the extension. A
    // missing folder is refused by the library only after the password has been given.
    const struct {
        const char *name;
        std::optional<QString> fileName; // std::nullopt: the save dialog is cancelled
        std::optional<NewPasswordAnswer> answer;
        bool asksPassword;
        QStringList messages;
        QString leftOver; // a file that must not exist afterwards
    } cases[] = {
        {"save dialog cancelled", std::nullopt, std::nullopt, false, {}, {}},
        {"password dialog cancelled", folder + "never.lf", std::nullopt, true, {}, folder + "never.lf"},
        {"existing file",
         existing,
         std::nullopt,
         false,
         {"The License File \"" + existing + "\" was not created: the file exists already (error -17)."},
         {}},
        {"existing file named without extension",
         folder + "existing",
         std::nullopt,
         false,
         {"The License File \"" + existing + "\" was not created: the file exists already (error -17)."},
         {}},
        {"folder that does not exist",
         folder + "missing/x.lf",
         password("pw"),
         true,
         {"The License File \"" + folder +
          "missing/x.lf\" was not created: the license file could not be saved; the old version is kept (error -15)."},
         folder + "missing/x.lf"},
    };
    for (const auto &c : cases) {
        // Resets the script and the records so that each case's checks see only its own dialogs.
        dialogs.clear();
        if (c.fileName)
            dialogs.confirmFile(*c.fileName);
        else
            dialogs.cancelFile();
        if (c.asksPassword)
            dialogs.answerNewPassword(c.answer);
        form->mnuFileNewClick();
        // Checks that every queued answer was consumed, so a case that shows fewer dialogs than
        // scripted fails.
        EXPECT_TRUE(dialogs.scriptUsedUp()) << c.name;
        EXPECT_EQ(dialogs.newPasswordRequests().size(), c.asksPassword ? 1u : 0u) << c.name;
        EXPECT_EQ(dialogs.messages(), c.messages) << c.name;
        // A cancelled or refused New must not close or replace the file that was already open.
        EXPECT_EQ(form->license().file(), openFile) << c.name << ": the open file stays open";
        if (!c.leftOver.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.leftOver)) << c.name;
        }
    }
    // After all the cases the existing file still holds its old bytes, and the tree still shows
    // the file opened before the loop.
    EXPECT_EQ(fileBytes(existing), existingBytes);
    EXPECT_EQ(caption(34), "Product Serial Number - 0");
}

TEST_F(ShownFormTest, NewFromThisOneCopiesEveryValueAndTheIdsOnlyWhenAsked)
{
    const QString source = createLicense("source.lf");
    const int32_t setup = rawOpen(source);
    fillValues(setup, sampleValues());
    vl_lfclose(setup);

    // The first pass copies without IDs and the second with them; the source is opened again on
    // each pass because the previous pass left its copy open.
    for (const bool copyIds : {false, true}) {
        SCOPED_TRACE(copyIds ? "with IDs" : "without IDs");
        openInForm(source);
        const QByteArray sourceBytes = fileBytes(source);
        const QString copy = folder + (copyIds ? "with-ids.lf" : "without-ids.lf");
        dialogs.confirmFile(copy);
        dialogs.answerNewPassword(password("copy pw", copyIds));
        form->mnuFileNewFromThis->trigger();

        EXPECT_EQ(dialogs.shown().at(0).title, "New License from This One");
        // Unlike File > New, this command offers to copy the computer IDs.
        EXPECT_TRUE(dialogs.newPasswordRequests().at(0).offerCopyIds);
        EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
        EXPECT_EQ(fileBytes(source), sourceBytes) << "the open file is only read";
        EXPECT_EQ(caption(1), "Company Name - text 1");
        // The tree now shows the copy: three authorized computers when the IDs were copied, 0 when
        // they were not.
        EXPECT_EQ(caption(41), QString("Number of Computer IDs Authorized - %1").arg(copyIds ? 3 : 0));

        // Every variable, those no node shows included, as the source holds it; the IDs only when asked.
        LicenseValues expected = sampleValues();
        // Without IDs the expected values lose the ID list and the computer count; nums is indexed
        // from zero, so the entry for that numbered variable sits at one less than its number.
        if (!copyIds) {
            expected.ids.clear();
            expected.nums[VL_NUM_COMPUTER_COUNT - 1] = 0;
        }
        // Opens the copy with its own password and compares every variable with the expected set.
        EXPECT_EQ(readFileValues(copy.toStdString(), "copy pw"), expected);
        dialogs.clear();
    }
}

TEST_F(ShownFormTest, NewFromThisOneWithTheSamePasswordSharesTheOpenFilesKey)
{
    const QString source = createLicense("source.lf", "shared pw");
    const int32_t setup = rawOpen(source, "shared pw");
    fillValues(setup, sampleValues());
    vl_lfclose(setup);
    openInForm(source, "shared pw");
    const QByteArray sourceBytes = fileBytes(source);

    const QString copy = folder + "same-password.lf";
    dialogs.confirmFile(copy);
    // Nothing is typed: samePassword makes the copy take the open file's key instead of a new
    // password.
    NewPasswordAnswer same;
    same.copyIds = true;
    same.samePassword = true;
    dialogs.answerNewPassword(same);
    form->mnuFileNewFromThis->trigger();

    EXPECT_TRUE(dialogs.newPasswordRequests().at(0).offerSamePassword);
    EXPECT_EQ(dialogs.messages(), QStringList{kLoaded});
    EXPECT_EQ(fileBytes(source), sourceBytes) << "the open file is only read";
    EXPECT_EQ(caption(1), "Company Name - text 1");
    EXPECT_EQ(caption(41), "Number of Computer IDs Authorized - 3");
    // The new file opens with the open file's password alone, and carries its salt (bytes 32 to 47).
    LicenseValues from, to;
    const int32_t a = rawOpen(source, "shared pw");
    const int32_t b = rawOpen(copy, "shared pw");
    ASSERT_EQ(readLicenseValues(a, true, from), VL_OK);
    ASSERT_EQ(readLicenseValues(b, true, to), VL_OK);
    vl_lfclose(a);
    vl_lfclose(b);
    EXPECT_EQ(to, from);
    // mid(32, 16) takes the 16 bytes that start at offset 32, which are bytes 32 through 47.
    EXPECT_EQ(fileBytes(copy).mid(32, 16), sourceBytes.mid(32, 16));

    // A name the library finds taken (a dangling link, which the name dialog's check passes) is
    // refused, nothing is made, and the open file stays open.
    dialogs.clear();
    const std::string openFile = form->license().file();
    const QString taken = folder + "taken.lf";
    // "nowhere" is never created, so the link dangles.
    ASSERT_TRUE(QFile::link(folder + "nowhere", taken));
    dialogs.confirmFile(taken);
    dialogs.answerNewPassword(same);
    form->mnuFileNewFromThis->trigger();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The License File \"" + taken + "\" was not created: the file exists already (error -17)."});
    EXPECT_EQ(form->license().file(), openFile);
    // The refusal left the link in place, still pointing at the same target.
    EXPECT_EQ(QFileInfo(taken).symLinkTarget(), folder + "nowhere");
}

TEST_F(ShownFormTest, NewFromThisOneNeedsAnOpenFileAndLeavesItOpenWhenRefused)
{
    // With no file open the command shows only this message; no save dialog follows.
    form->mnuFileNewFromThisClick();
    EXPECT_EQ(dialogs.messages(), QStringList{"Please open a License File first."});
    EXPECT_EQ(dialogs.shown().size(), 1u);
    dialogs.clear();

    const QString source = createLicense("source.lf");
    openInForm(source);
    const std::string openFile = form->license().file();
    // No password answer is queued: using the open file's own name is refused before the password
    // dialog is shown.
    dialogs.confirmFile(source);
    form->mnuFileNewFromThisClick();
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The License File \"" + source + "\" was not created: the file exists already (error -17)."});
    EXPECT_EQ(form->license().file(), openFile);
}

TEST_F(ShownFormTest, ChangePasswordRekeysTheOpenFile)
{
    // With no file open the command asks for a file and never opens the password dialog.
    form->mnuFileChangePassword->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Please open a License File first."});
    EXPECT_TRUE(dialogs.newPasswordRequests().empty());
    dialogs.clear();

    const QString path = createLicense("rekey.lf", "old pw");
    openInForm(path, "old pw");
    dialogs.answerNewPassword(std::nullopt);
    form->mnuFileChangePasswordClick();
    EXPECT_TRUE(dialogs.messages().isEmpty()) << "cancelled: nothing said, nothing changed";
    // After the cancel the file still opens with the old password.
    vl_lfclose(rawOpen(path, "old pw"));

    dialogs.answerNewPassword(password("new pw"));
    form->mnuFileChangePasswordClick();
    // Index 1, because the cancelled request before it is still recorded; the records were not
    // cleared in between.
    const NewPasswordRequest request = dialogs.newPasswordRequests().at(1);
    EXPECT_EQ(request.title, "Change Password");
    EXPECT_EQ(request.fileName, path);
    EXPECT_FALSE(request.offerCopyIds);
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The password was changed. The License File now opens only with the new password."});
    int32_t handle = 0;
    // The old password is now refused with VL_ERR_PASSWORD.
    EXPECT_EQ(vl_lfopen(QFile::encodeName(path).constData(), 0, 1, "old pw", &handle), VL_ERR_PASSWORD);
    vl_lfclose(rawOpen(path, "new pw"));

    // The window goes on with the file: a write lands in it.
    form->SelectedIndex = 34;
    form->txtValue->setText("42");
    form->btnWriteClick();
    EXPECT_EQ(caption(34), "Product Serial Number - 42");
}

// For each command that takes a new password, the text handed to the window must be all zero
// characters afterwards, and where a file was made or rekeyed it must still open with the typed
// password.
TEST_F(ShownFormTest, EveryLicensePasswordHandedToTheWindowIsWipedAfterUse)
{
    const QString source = createLicense("source.lf");
    const QString taken = folder + "taken.lf";
    ASSERT_TRUE(QFile::link(folder + "nowhere", taken));
    const QString typed = "Tulip-cab-42";
    // An empty fileName stands for the change of password, which acts on the open file and shows
    // no save dialog; "taken" is a dangling link that the library refuses, so nothing is made.
    const struct {
        const char *name;
        QAction *command;
        QString open;     // the file open in the window
        QString fileName; // of the file to make, empty for the open one's new password
        QString title;
        bool made;
    } cases[] = {
        {"new", form->mnuFileNew, source, folder + "new.lf", "Password of the New License File", true},
        {"new from this one", form->mnuFileNewFromThis, source, folder + "copy.lf", "Password of the New License File",
         true},
        {"refused by the library", form->mnuFileNewFromThis, source, taken, "Password of the New License File", false},
        {"change password", form->mnuFileChangePassword, createLicense("rekey.lf"), QString(), "Change Password", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        openInForm(c.open);
        // Cleared a second time because opening the file records its own message.
        dialogs.clear();
        if (!c.fileName.isEmpty())
            dialogs.confirmFile(c.fileName);
        dialogs.answerNewPassword(password(typed));
        c.command->trigger();
        EXPECT_TRUE(dialogs.scriptUsedUp());

        // Gathers every text handed over under this command's password dialog title.
        QStringList passwords;
        for (const auto &handed : dialogs.handed())
            if (handed.title == c.title)
                passwords << handed.text;
        ASSERT_EQ(passwords.size(), 1);
        // The single recorded text must now be 12 zero characters, one for each of the 12 in the
        // typed password.
        EXPECT_EQ(passwords[0], QString(typed.size(), QChar(0)));
        if (c.made) // the password was used before it was wiped
            vl_lfclose(rawOpen(c.fileName.isEmpty() ? c.open : c.fileName, typed));
    }
}

} // namespace
