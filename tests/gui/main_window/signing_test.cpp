// Signed license files in the window: Tools > Issuer Key..., the signature's status line, and
// changes of signed files, signed with the chosen key or refused without it.
#include "main_form_fixture.h"

#include "gui/computer_list/auth_comps_form.h"
#include "gui/main_window/date_tooltip.h"
#include "gui/main_window/form_layout.h"
#include "gui/main_window/signature_status.h"

#include <QAction>
#include <QDateTime>
#include <QDirIterator>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <functional>

namespace {

// Tests how the main window handles license files signed with an issuer key, from making or
// choosing the key under Tools > Issuer Key... to signed writes, signed copies and the signature's
// status line. Each test queues answers on the scripted dialogs before it triggers a menu action
// or a write, then checks the messages, the requests the window made, the settings and the files.
// The files are checked with the vl_ library calls directly, not through the window. SigningTest
// builds keys and signed licenses without the window, and ProductTest adds helpers for the product
// field of the Issuer Key box. dialogs.clear() splits a test into phases, so each count or message
// check covers only its own phase. kKeyPassphrase is the passphrase of every key made here.
const QString kKeyPassphrase = "issuer passphrase";
constexpr int kCompanyName = 1;   // character 1, an issuer's field
constexpr int kSerialNumber = 34; // number 1, an issuer's field
constexpr int kCurrentUsers = 37; // number 4, a usage field by default

// Fixture with helpers shared by every test below; they all work in the fixture's folder and
// record through the same dialogs object, so their calls interleave with a test's own script.
class SigningTest : public ShownFormTest {
protected:
    // A key file made beside the window, naming product by default unless it is empty; gives its
    // public key text.
    QString createKey(const QString &name, const QString &product = {})
    {
        // Zero-filled, so fromLatin1 below stops at the terminator even if the library writes less
        // than the whole buffer.
        char publicKey[VL_PUBLIC_KEY_SIZE] = {};
        // Kept in a named variable so the call can pass its data; an empty product is passed as
        // nullptr, so the key file names no product at all.
        const QByteArray productBytes = product.toLocal8Bit();
        // Made at VL_KDF_MIN, which is not among the strengths the window's own dialog offers; the
        // window opens it with the same passphrase as any other key.
        EXPECT_EQ(vl_keycreate2(QFile::encodeName(folder + name).constData(), kKeyPassphrase.toUtf8().constData(),
                                VL_KDF_MIN, product.isEmpty() ? nullptr : productBytes.constData(), publicKey),
                  VL_OK);
        return QString::fromLatin1(publicKey);
    }

    // A license file signed with the key in keyName.
    QString createSignedLicense(const QString &name, const QString &keyName)
    {
        // createLicense gives an unsigned file, as the status line test shows with "Not signed";
        // the steps below turn it into a signed one.
        const QString path = createLicense(name);
        const int32_t handle = rawOpen(path);
        int32_t key = 0;
        // The key file is opened with its passphrase and then attached to the license handle, so
        // the write that follows is made with that key.
        EXPECT_EQ(
            vl_keyopen(QFile::encodeName(folder + keyName).constData(), kKeyPassphrase.toUtf8().constData(), &key),
            VL_OK);
        EXPECT_EQ(vl_keyattach(handle, key), VL_OK);
        // The only change made with the key attached; the file verifies against this key
        // afterwards, so the signature comes from this write to an issuer's field.
        EXPECT_EQ(vl_setvarchar(handle, 1, "Customer"), VL_OK);
        // The key handle is closed before the license handle; both are released before the window
        // ever opens the file.
        EXPECT_EQ(vl_keyclose(key), VL_OK);
        vl_lfclose(handle);
        return path;
    }

    // Tools > Issuer Key..., "Choose a Key File...", with its passphrase; gives the message shown
    // and forgets what was shown.
    QString chooseKey(const QString &keyName, const QString &passphrase = kKeyPassphrase)
    {
        // Choice 1 is "C&hoose a Key File..." in the box; the answers are queued in the order the
        // window asks for them: choice, then file, then passphrase.
        dialogs.answerChoice(1);
        dialogs.confirmFile(folder + keyName);
        dialogs.answerInput(passphrase);
        form->mnuToolsIssuerKey->trigger();
        // Fails the calling test if the window did not use every queued answer, for example
        // because it refused the file before it asked for the passphrase.
        EXPECT_TRUE(dialogs.scriptUsedUp());
        const QStringList messages = dialogs.messages();
        dialogs.clear();
        // Joined with '|' so that a test can compare all the messages as a single string; the
        // clear before this leaves the next phase starting with no record.
        return messages.join('|');
    }

    // Selects a tree node by its index, e.g. kSerialNumber, and runs the same handler as the Write
    // button, so refusals and passphrase prompts come just as they would for a click.
    void write(int index, const QString &text)
    {
        form->SelectedIndex = index;
        form->txtValue->setText(text);
        form->btnWriteClick();
    }

    // Checks a file against a public key outside the window: VL_OK means signed by that key and
    // unchanged since, and VL_ERR_NOT_SIGNED is the code these tests expect for an unsigned file.
    int32_t verifyFile(const QString &path, const QString &publicKey)
    {
        const int32_t handle = rawOpen(path);
        // The public key text is passed as Latin-1 bytes, the same form createKey read it from.
        const int32_t result = vl_verify(handle, publicKey.toLatin1().constData());
        vl_lfclose(handle);
        return result;
    }

    // Looked up by object name, since the fixture's form gives no other handle to the signature
    // line.
    QStatusBar *statusBar() const { return form->findChild<QStatusBar *>("stbSignature"); }
    QString statusText() const { return form->findChild<QLabel *>("lblSignature")->text(); }

    // Counts only the prompts titled "Issuer Key Passphrase" since the last clear; other inputs,
    // such as computer IDs typed for the list, are not counted.
    int passphraseQueries() const
    {
        int count = 0;
        for (const auto &request : dialogs.inputRequests())
            count += request.title == "Issuer Key Passphrase" ? 1 : 0;
        return count;
    }
};

TEST_F(SigningTest, NewKeyIsCreatedChosenAndRememberedWithoutItsPassphrase)
{
    // Choice 0 is "Create a &New Key..."; the name is given without an extension so the test can
    // check the one the window adds.
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    // The last value, false, answers the sign option that new license files use; a key has nothing
    // to sign.
    dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN, false});
    form->mnuToolsIssuerKey->trigger();

    const QString keyFile = folder + "issuer.vlkey";
    ASSERT_TRUE(QFile::exists(keyFile)) << "the extension is added to a name without one";
    ASSERT_EQ(dialogs.messages().size(), 1);
    // Read back through a separate QSettings object, which must see what the window stored.
    const QSettings settings("Quillmark", "Quillmark");
    const QString publicKey = settings.value("IssuerKey/PublicKey").toString();
    EXPECT_EQ(settings.value("IssuerKey/File").toString(), keyFile);
    // Every public key made here starts with this prefix; the part after the first ':' serves
    // these tests as the key ID.
    EXPECT_TRUE(publicKey.startsWith("VLK1:")) << publicKey.toStdString();
    EXPECT_TRUE(dialogs.messages()[0].contains(publicKey)) << "the public key is shown to be built in";

    // The passphrase is in no settings file.
    QDirIterator files(dir.path() + "/settings", QDir::Files, QDirIterator::Subdirectories);
    // Without at least one settings file the loop below would check nothing and pass.
    ASSERT_TRUE(files.hasNext());
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The raw bytes of each file are searched for the UTF-8 passphrase, so no settings format
        // can hide it.
        EXPECT_FALSE(file.readAll().contains(kKeyPassphrase.toUtf8()));
    }

    // The key opens with that passphrase and its public key is the one remembered.
    int32_t key = 0;
    // Opening with the passphrase proves it is the one the key was made with, not a passphrase
    // that was changed or dropped.
    ASSERT_EQ(vl_keyopen(QFile::encodeName(keyFile).constData(), kKeyPassphrase.toUtf8().constData(), &key), VL_OK);
    char opened[VL_PUBLIC_KEY_SIZE] = {};
    EXPECT_EQ(vl_keypublic(key, opened), VL_OK);
    EXPECT_EQ(QString::fromLatin1(opened), publicKey);
    vl_keyclose(key);

    // A new window (the next run) still knows the key.
    TMainForm next(dialogs, folder);
    // Making a second window must not clear or replace what the first one stored.
    EXPECT_EQ(QSettings("Quillmark", "Quillmark").value("IssuerKey/PublicKey").toString(), publicKey);
}

TEST_F(SigningTest, NewKeyOffersTheKeyFileStrengthsAndAsksForTheLibrarysShortestPassphrase)
{
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    // Cancelled, so no key file is made, yet the request the window made can still be inspected.
    dialogs.answerNewPassword(std::nullopt);
    form->mnuToolsIssuerKey->trigger();
    EXPECT_FALSE(QFile::exists(folder + "issuer.vlkey"));
    ASSERT_EQ(dialogs.newPasswordRequests().size(), 1u);
    const NewPasswordRequest request = dialogs.newPasswordRequests()[0];
    EXPECT_EQ(request.title, "Passphrase of the New Issuer Key");
    // The dialog is told the library's minimum length, so the window and the library agree on the
    // shortest passphrase.
    EXPECT_EQ(request.minimumLength, VL_KEY_PASSPHRASE_MIN);
    EXPECT_EQ(request.defaultStrength, VL_KDF_INTERACTIVE);
    // The weakest strength is for test suites only; the strongest, for key files only.
    const NewPasswordRequest::Strength offered[] = {
        {"Interactive (64 MiB, the default)", VL_KDF_INTERACTIVE},
        {"Moderate (256 MiB, slower to open)", VL_KDF_MODERATE},
        {"Sensitive (1 GiB, for a key opened a few times a day)", VL_KDF_SENSITIVE},
    };
    // Sizes are compared first so that the index loop cannot read past either list.
    ASSERT_EQ(request.strengths.size(), std::size(offered));
    for (size_t i = 0; i < std::size(offered); ++i) {
        EXPECT_EQ(request.strengths[i].caption, offered[i].caption) << i;
        EXPECT_EQ(request.strengths[i].value, offered[i].value) << i;
    }
}

TEST_F(SigningTest, AKeyPassphraseTheLibraryRefusesMakesNoKeyFileAndSaysWhy)
{
    // The dialog refuses a short passphrase itself; whatever reaches the library is refused there too.
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    // The scripted answer reaches the window as typed, so what is checked is the window's handling
    // of the library's own refusal.
    dialogs.answerNewPassword(NewPasswordAnswer{"too short", VL_KDF_MIN, false});
    form->mnuToolsIssuerKey->trigger();
    EXPECT_FALSE(QFile::exists(folder + "issuer.vlkey"));
    // The message names the file with the extension added and ends with the library's reason in
    // words, not with its error number.
    EXPECT_EQ(dialogs.messages(), QStringList{"The issuer key \"" + QDir::toNativeSeparators(folder + "issuer.vlkey") +
                                              "\" was not created: " + libraryReason(VL_ERR_WEAK_PASSPHRASE) + "."});
    // A failed creation leaves no public key behind, so the earlier choice, or no choice, still
    // stands.
    EXPECT_FALSE(QSettings("Quillmark", "Quillmark").contains("IssuerKey/PublicKey"));
}

TEST_F(SigningTest, EveryPassphraseHandedToTheWindowIsWipedAfterUse)
{
    QStringList passphrases;
    // Collects the passphrases handed to the window by either of the two prompt titles before
    // clear() drops the record.
    const auto keepHanded = [&] {
        for (const auto &handed : dialogs.handed())
            if (handed.title == "Passphrase of the New Issuer Key" || handed.title == "Issuer Key Passphrase")
                passphrases << handed.text;
        dialogs.clear();
    };
    // Made with a license open, so the passphrase also opens the key; chosen again; asked when a
    // change is signed.
    openInForm(createLicense("a.lf"));
    // Made while a license is open, so this passphrase also opens the key for that file.
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN, false});
    form->mnuToolsIssuerKey->trigger();
    dialogs.answerChoice(1);
    dialogs.confirmFile(folder + "issuer.vlkey");
    dialogs.answerInput(kKeyPassphrase);
    form->mnuToolsIssuerKey->trigger();
    keepHanded();
    // Opening another file closes the key that was open for the earlier one, so the write below
    // asks for the passphrase once more.
    openInForm(createSignedLicense("signed.lf", "issuer.vlkey"));
    dialogs.answerInput(kKeyPassphrase);
    write(kSerialNumber, "4711");
    // The caption proves the signed write went through, so the third passphrase was really used.
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 4711");
    keepHanded();

    // One for making the key, one for choosing it and one for the write; each must be zero
    // characters of its own length once the window is done with it.
    ASSERT_EQ(passphrases.size(), 3);
    for (const QString &passphrase : passphrases)
        EXPECT_EQ(passphrase, QString(kKeyPassphrase.size(), QChar(0)));
}

TEST_F(SigningTest, IssuerKeyCommandRefusesWhatIsNoUsableKey)
{
    const QString publicKey = createKey("issuer.vlkey");

    // An existing file is never replaced.
    dialogs.answerChoice(0);
    // Choice 0 with the name of a file that exists; the window refuses rather than replace an
    // existing key.
    dialogs.confirmFile(folder + "issuer.vlkey");
    form->mnuToolsIssuerKey->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith("The issuer key \"")) << dialogs.messages()[0].toStdString();

    // A file that is no key, or one that does not exist (found before a passphrase is asked),
    // chooses nothing.
    dialogs.clear();
    createLicense("a.lf");
    // A license file is not a key: the message names the file and goes on with the library's
    // reason after "was not chosen: ".
    EXPECT_TRUE(
        chooseKey("a.lf", "tulipcab")
            .startsWith("The issuer key \"" + QDir::toNativeSeparators(folder + "a.lf") + "\" was not chosen: "));
    dialogs.answerChoice(1);
    // A file that does not exist is named before any passphrase is asked.
    dialogs.confirmFile(folder + "gone.vlkey");
    form->mnuToolsIssuerKey->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"The issuer key \"" + QDir::toNativeSeparators(folder + "gone.vlkey") +
                                              "\" was not chosen: the file does not exist."});
    // chooseKey cleared the record, so this count covers only the missing file, which must not
    // have led to a prompt.
    EXPECT_EQ(passphraseQueries(), 0);
    dialogs.clear();
    // None of the refused attempts stored a public key.
    EXPECT_FALSE(QSettings("Quillmark", "Quillmark").contains("IssuerKey/PublicKey"));

    // Cancel changes nothing.
    dialogs.answerChoice(std::nullopt);
    form->mnuToolsIssuerKey->trigger();
    EXPECT_TRUE(dialogs.messages().isEmpty());

    // The confirmation names the key by its ID, the field after the first ':' of the public key.
    EXPECT_EQ(chooseKey("issuer.vlkey"), "The issuer key " + publicKey.section(':', 1, 1) + " is now chosen.");
    EXPECT_EQ(QSettings("Quillmark", "Quillmark").value("IssuerKey/PublicKey").toString(), publicKey);
}

TEST_F(SigningTest, StatusLineTellsHowTheOpenFileIsSigned)
{
    const QString ownKey = createKey("own.vlkey");
    const QString otherKey = createKey("other.vlkey");
    const QString ownId = ownKey.section(':', 1, 1);
    const QString otherId = otherKey.section(':', 1, 1);
    const QString unsignedFile = createLicense("unsigned.lf");
    const QString ownSigned = createSignedLicense("own.lf", "own.vlkey");
    const QString otherSigned = createSignedLicense("other.lf", "other.vlkey");
    // Taken before any file is opened, so they are the window's layout as designed.
    const QRect treeBefore = form->TreeView->geometry();
    const QRect valuesBefore = form->grpValues->geometry();
    const QRect windowBefore = form->geometry();

    // No key and an unsigned file: no status line, the window as designed.
    openInForm(unsignedFile);
    // With no key chosen, an unsigned file has nothing to report, so the line stays hidden and the
    // tree keeps its designed geometry.
    EXPECT_TRUE(statusBar()->isHidden());
    EXPECT_EQ(form->TreeView->geometry(), treeBefore);

    // No key, a signed file: who signed it, not checked.
    openInForm(ownSigned);
    EXPECT_FALSE(statusBar()->isHidden());
    // With no key chosen the signer's ID is shown, but "(not checked)" marks that the signature
    // was not verified.
    EXPECT_EQ(statusText(), "Signed by issuer key " + ownId + " (not checked)");
    EXPECT_EQ(form->geometry(), windowBefore) << "the line takes no height of its own";
    const QRect outer = form->frameGeometry();
    // layoutForSize gives the designed layout for the frame's outer size; with the line shown the
    // tree must be shorter by exactly the status bar's hint height.
    EXPECT_EQ(form->TreeView->height(),
              layoutForSize(outer.width(), outer.height()).treeView.height() - statusBar()->sizeHint().height())
        << "the tree makes room for the line";
    // Only the tree gives up height; the values group keeps its size.
    EXPECT_EQ(form->grpValues->height(), valuesBefore.height());
    const QRect treeWithLine = form->TreeView->geometry();

    // Once a key is chosen, even an unsigned file shows a line, and the signer is compared with
    // the chosen key.
    chooseKey("own.vlkey");
    const struct {
        QString file;
        QString status;
    } cases[] = {{unsignedFile, "Not signed"},
                 {ownSigned, "Signed by issuer key " + ownId},
                 {otherSigned, "Signed by another key (" + otherId + ")"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        openInForm(c.file);
        EXPECT_FALSE(statusBar()->isHidden());
        EXPECT_EQ(statusText(), c.status);
        EXPECT_FALSE(statusBar()->findChild<QLabel *>("lblSignature")->toolTip().isEmpty());
        // Every case keeps the tree at the height it had with the line, so going between files
        // does not move controls.
        EXPECT_EQ(form->TreeView->geometry(), treeWithLine);
        EXPECT_EQ(form->geometry(), windowBefore);
    }
}

TEST_F(SigningTest, WindowKeepsItsPlaceAndSizeAsSignedAndUnsignedFilesTakeTurns)
{
    createKey("own.vlkey");
    const QString signedFile = createSignedLicense("signed.lf", "own.vlkey");
    const QString unsignedFile = createLicense("unsigned.lf");
    form->show();
    // Waits until the window is really on screen, so frameGeometry holds the position given to it
    // and not a default.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const QRect placed = form->frameGeometry();

    // Signed and unsigned take turns twice, so both showing and hiding the line are tried after
    // the other.
    for (const QString &file : {signedFile, unsignedFile, signedFile, unsignedFile}) {
        SCOPED_TRACE(file.toStdString());
        openInForm(file);
        // Lets pending layout and resize events run before the frame is measured.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->frameGeometry(), placed);
        // With no key chosen, the line is hidden exactly for the unsigned file.
        EXPECT_EQ(statusBar()->isHidden(), file == unsignedFile);
        if (!statusBar()->isHidden()) {
            // The bottom edge of the values group in the form's coordinates; it must lie at or
            // above the line's top edge.
            const int valuesBottom = form->grpValues->mapTo(form.get(), QPoint(0, form->grpValues->height())).y();
            EXPECT_LE(valuesBottom, statusBar()->geometry().top()) << "the line covers none of the controls";
        }
    }
}

TEST_F(SigningTest, ALicenseTheKeyDidNotSignAsItIsIsNeverSignedAgain)
{
    const QString publicKey = createKey("own.vlkey");
    createKey("other.vlkey");
    const QString changed = createSignedLicense("changed.lf", "own.vlkey");
    // What a customer with the password alone can do: change "Number of Allowed Users" and seal again.
    ASSERT_EQ(QProcess::execute(RESEAL_LICENSE, {changed, "tulipcab", "num", "3", "50"}), 0);
    const QString byOther = createSignedLicense("other.lf", "other.vlkey");
    // The key that signed the file is chosen, so the refusal below comes from the change and not
    // from a missing key.
    chooseKey("own.vlkey");

    openInForm(changed);
    EXPECT_EQ(statusText(), "Changed after signing");
    QFile file(changed);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();
    // An issuer's field of the changed file; the window refuses without opening the key.
    write(kSerialNumber, "99");
    EXPECT_EQ(passphraseQueries(), 0) << "the key is not even opened";
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_FALSE(dialogs.messages()[0].contains("Error #")) << "said in words";
    EXPECT_FALSE(dialogs.messages()[0].contains("without the issuer key")) << "the key is chosen";
    EXPECT_TRUE(dialogs.messages()[0].contains("changed after the License File was signed"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes are compared with those read before, so a refused write has left no trace.
    EXPECT_EQ(file.readAll(), before);
    file.close();
    dialogs.clear();

    // Nor is a copy of it, or of a license another issuer signed, offered signing.
    int copies = 0;
    // One changed file and one signed by another key; the counter gives each copy its own name,
    // copy1 and copy2.
    for (const QString &source : {changed, byOther}) {
        SCOPED_TRACE(source.toStdString());
        openInForm(source);
        dialogs.confirmFile(folder + "copy" + QString::number(++copies));
        dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN});
        dialogs.answerChoice(0);
        form->mnuFileNewFromThis->trigger();
        // The new file's dialog is asked once and offers no signing, as its empty signKeyId shows.
        ASSERT_EQ(dialogs.newPasswordRequests().size(), 1u);
        EXPECT_TRUE(dialogs.newPasswordRequests()[0].signKeyId.isEmpty());
        // Made unsigned only when the issuer says so, with no offer to sign.
        ASSERT_EQ(dialogs.choiceRequests().size(), 1u);
        // The only choice is to make the copy unsigned; answering choice 0 picks it.
        EXPECT_EQ(dialogs.choiceRequests()[0].request.choices, std::vector<QString>{"Make It &Unsigned"});
        EXPECT_TRUE(dialogs.choiceRequests()[0].request.text.contains("The chosen issuer key does not sign it"));
        // The window adds ".lf" to the name given, and the copy carries no signature.
        EXPECT_EQ(verifyFile(folder + "copy" + QString::number(copies) + ".lf", publicKey), VL_ERR_NOT_SIGNED);
        dialogs.clear();
    }
}

TEST_F(SigningTest, IssuerFieldOfSignedFileIsSignedWithThePassphraseAskedOnce)
{
    // The key is made and the signed file built before the window knows of either.
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    chooseKey("issuer.vlkey");
    openInForm(path);

    // One passphrase is queued for two issuer's-field writes; the second write must not need
    // another.
    dialogs.answerInput(kKeyPassphrase);
    write(kCompanyName, "New Customer");
    write(kSerialNumber, "4711");
    EXPECT_EQ(passphraseQueries(), 1) << "the open key serves the file until it is closed";
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    EXPECT_EQ(caption(kCompanyName), "Company Name - New Customer");
    // The group's title shows the new serial number, so the serial write reached the window's
    // state.
    EXPECT_EQ(form->grpValues->title(), "Values: 4711 [1]");
    // Both writes are covered by the signature the last save made.
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK) << "signed in the same save";

    // A usage field needs no key and keeps the signature.
    write(kCurrentUsers, "3");
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);

    // Another open closes the key: the next change asks again.
    openInForm(path);
    dialogs.answerInput(kKeyPassphrase);
    write(kSerialNumber, "4712");
    EXPECT_EQ(passphraseQueries(), 1);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // The queued passphrase was consumed by that second prompt.
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

TEST_F(SigningTest, ThePassphraseGivenWhenChoosingTheKeyServesTheFileOpenThen)
{
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    // The file is open before the key is chosen, so the passphrase given when choosing opens the
    // key for this file.
    openInForm(path);

    dialogs.answerChoice(1);
    dialogs.confirmFile(folder + "issuer.vlkey");
    dialogs.answerInput(kKeyPassphrase);
    form->mnuToolsIssuerKey->trigger();
    write(kCompanyName, "New Customer");
    write(kSerialNumber, "4711");
    // The choosing prompt is the only one, so neither write asked again.
    EXPECT_EQ(passphraseQueries(), 1) << "asked when choosing, not again when signing";
    // The only message is the confirmation; the signed writes show none.
    EXPECT_EQ(dialogs.messages(), QStringList{"The issuer key " + publicKey.section(':', 1, 1) + " is now chosen."});
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    EXPECT_TRUE(dialogs.scriptUsedUp());

    // Closed with the file: opened again, it is asked for again, as for any file opened later.
    dialogs.clear();
    // Opening the file again closes the key, so the write below asks for the passphrase like any
    // file opened later.
    openInForm(path);
    dialogs.answerInput(kKeyPassphrase);
    write(kSerialNumber, "4712");
    EXPECT_EQ(passphraseQueries(), 1);
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 4712");
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

TEST_F(SigningTest, ThePassphraseOfAKeyCreatedWithAFileOpenSignsWithoutBeingAskedAgain)
{
    // The open file is unsigned; creating the key while it is open opens the new key for it with
    // the new passphrase.
    openInForm(createLicense("a.lf"));
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN, false});
    form->mnuToolsIssuerKey->trigger();
    const QString publicKey = QSettings("Quillmark", "Quillmark").value("IssuerKey/PublicKey").toString();

    // A signed copy of the open (unsigned) file, then an issuer's field of the copy.
    dialogs.clear();
    dialogs.confirmFile(folder + "copy");
    // The copy is made signed and becomes the open file, which is why the write below goes to
    // copy.lf.
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    form->mnuFileNewFromThis->trigger();
    write(kSerialNumber, "5");
    // The passphrase given when making the key served the copy and its write, so no prompt came.
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_EQ(verifyFile(folder + "copy.lf", publicKey), VL_OK);
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 5");
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

TEST_F(SigningTest, IssuerFieldOfSignedFileIsRefusedInPlainWordsWithoutTheKey)
{
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    openInForm(path);

    // No key chosen.
    write(kSerialNumber, "4711");
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("Tools > Issuer Key...")) << dialogs.messages()[0].toStdString();
    EXPECT_FALSE(dialogs.messages()[0].contains("Error #"));
    // The caption still shows the value the file holds, not the value typed.
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 0") << "the caption shows what the file holds";

    // A usage field: written, the signature holds, and its node says why.
    dialogs.clear();
    // A usage field needs no key, so it is written even with no key chosen.
    write(kCurrentUsers, "3");
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // DateTooltip shows the usage-field note on a usage node, and nothing on an issuer's field.
    EXPECT_TRUE(DateTooltip::textFor(form->treeItems()[kCurrentUsers]).contains(usageFieldNote()));
    EXPECT_TRUE(DateTooltip::textFor(form->treeItems()[kSerialNumber]).isEmpty());

    // Key chosen, passphrase cancelled or wrong: refused, nothing stored. The passphrase given
    // when choosing served only the file open then, so the file is opened again.
    chooseKey("issuer.vlkey");
    openInForm(path);
    dialogs.clear();
    // The first write meets a cancelled prompt.
    dialogs.answerInput(std::nullopt);
    write(kSerialNumber, "4711");
    // The second write is answered with a wrong passphrase, then a cancel when it is asked again.
    dialogs.answerInput("wrong");
    dialogs.answerInput(std::nullopt);
    write(kSerialNumber, "4711");
    const QStringList messages = dialogs.messages();
    // One refusal per write: the wrong passphrase did not add a message of its own.
    ASSERT_EQ(messages.size(), 2) << messages.join('|').toStdString();
    EXPECT_TRUE(messages[0].contains("passphrase is needed"));
    EXPECT_EQ(messages[1], messages[0]);
    EXPECT_TRUE(dialogs.scriptUsedUp()) << "a wrong passphrase is asked again";
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 0");
    // After both refusals the field still holds its old value and the signature still verifies.
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
}

TEST_F(SigningTest, UnsignedFileIsWrittenAsBeforeWithAKeyChosen)
{
    createKey("issuer.vlkey");
    // A key is chosen before the unsigned file is opened, so the write below must not sign it.
    chooseKey("issuer.vlkey");
    const QString path = createLicense("a.lf");
    openInForm(path);
    write(kSerialNumber, "7");
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    const int32_t handle = rawOpen(path);
    char signer[VL_KEY_ID_SIZE] = {};
    // vl_signerid reports VL_ERR_NOT_SIGNED, so the write left no signature at all.
    EXPECT_EQ(vl_signerid(handle, signer), VL_ERR_NOT_SIGNED);
    vl_lfclose(handle);
}

TEST_F(SigningTest, AuthorizedComputersOfSignedFileNeedTheKey)
{
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    // The list window is a local handed to the form, so it lives only as long as this test.
    TAuthCompsForm list(dialogs);
    form->setAuthCompsForm(&list);
    openInForm(path);
    form->mnuToolsAuthComps->trigger();
    auto *items = list.findChild<QListWidget *>("lstAuthComps");

    // Without the key: refused in plain words, the list unchanged.
    dialogs.answerInput("42");
    list.findChild<QPushButton *>("btnAdd")->click();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("Tools > Issuer Key..."));
    // The refused ID is not added to the list.
    EXPECT_EQ(items->count(), 0);

    // The key chosen with the file open: the passphrase given then signs both changes.
    chooseKey("issuer.vlkey");
    dialogs.clear();
    dialogs.answerInput("42");
    list.findChild<QPushButton *>("btnAdd")->click();
    ASSERT_EQ(items->count(), 1);
    items->setCurrentRow(0);
    list.findChild<QPushButton *>("btnRemove")->click();
    EXPECT_EQ(items->count(), 0);
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    // The list was changed twice, and the file still verifies against the chosen key.
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
    // Hidden before the test ends and the local list is destroyed.
    list.hide();
}

TEST_F(SigningTest, AComputerCodeAddedToASignedFileIsSignedAfterThePassphrase)
{
    // A computer code, typed below in lower case.
    const QString code = "VLC1-84VNC-FZ9ZF-MVT7C-EX8GA-09DFB-V1JFG-H6SH6-MNRAN";
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    chooseKey("issuer.vlkey");
    TAuthCompsForm list(dialogs);
    form->setAuthCompsForm(&list);
    openInForm(path);
    form->mnuToolsAuthComps->trigger();
    auto *items = list.findChild<QListWidget *>("lstAuthComps");

    // The first signed change of the file asks for the key's passphrase, by code as by ID.
    dialogs.clear();
    // The code is answered first, then the passphrase for the signed save it causes.
    dialogs.answerInput(code.toLower());
    dialogs.answerInput(kKeyPassphrase);
    list.findChild<QPushButton *>("btnAdd")->click();
    EXPECT_TRUE(dialogs.scriptUsedUp());
    EXPECT_EQ(passphraseQueries(), 1);
    ASSERT_EQ(items->count(), 1);
    // The list shows an ID the window derives from the code, and keeps the code itself as the
    // tooltip.
    EXPECT_EQ(items->item(0)->text(), "1062614849");
    EXPECT_EQ(items->item(0)->toolTip(), code);
    EXPECT_TRUE(dialogs.messages().isEmpty()) << dialogs.messages().join('|').toStdString();
    std::vector<std::string> codes;
    ASSERT_TRUE(form->license().codes(codes).ok());
    // The stored code matches the constant in upper case, although it was typed in lower case.
    EXPECT_EQ(codes, std::vector<std::string>{code.toStdString()});
    // The code is covered by the signature made in that same save.
    EXPECT_EQ(verifyFile(path, publicKey), VL_OK) << "the code is covered by the signature";
    list.hide();
}

} // namespace

namespace {

TEST_F(SigningTest, NewLicenseFilesAreSignedOnlyWhenAsked)
{
    const QString publicKey = createKey("issuer.vlkey");

    // No key chosen: nothing is offered.
    dialogs.confirmFile(folder + "plain");
    // With no key chosen the dialog offers no signing, as its empty signKeyId shows.
    dialogs.answerNewPassword(NewPasswordAnswer{"tulipcab", VL_KDF_MIN, false});
    form->mnuFileNew->trigger();
    EXPECT_TRUE(dialogs.newPasswordRequests().at(0).signKeyId.isEmpty());
    EXPECT_EQ(verifyFile(folder + "plain.lf", publicKey), VL_ERR_NOT_SIGNED);

    chooseKey("issuer.vlkey");
    dialogs.clear();
    dialogs.confirmFile(folder + "unsigned");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN});
    form->mnuFileNew->trigger();
    // With a key chosen, signing is offered under the key ID, but the answer leaves sign false, so
    // nothing is signed and no passphrase is asked.
    EXPECT_EQ(dialogs.newPasswordRequests().at(0).signKeyId, publicKey.section(':', 1, 1));
    EXPECT_EQ(verifyFile(folder + "unsigned.lf", publicKey), VL_ERR_NOT_SIGNED);
    EXPECT_EQ(passphraseQueries(), 0);

    dialogs.clear();
    dialogs.confirmFile(folder + "signed");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    // Asked for the passphrase because this new file is to be signed.
    dialogs.answerInput(kKeyPassphrase);
    form->mnuFileNew->trigger();
    EXPECT_EQ(verifyFile(folder + "signed.lf", publicKey), VL_OK);
    // The new file becomes the open one, so the line shows its signature.
    EXPECT_EQ(statusText(), "Signed by issuer key " + publicKey.section(':', 1, 1));

    // A copy of the open file, signed; its key stays open for the copy.
    write(kSerialNumber, "99");
    dialogs.clear();
    dialogs.confirmFile(folder + "copy");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    form->mnuFileNewFromThis->trigger();
    // The key opened for the open file also signs its copy without a prompt.
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_EQ(verifyFile(folder + "copy.lf", publicKey), VL_OK);
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 99");

    // A copy under the open file's password and key, signed in the one save that makes it.
    dialogs.clear();
    dialogs.confirmFile(folder + "shared");
    // The copy takes the open file's password, with no new password typed, and is signed in the
    // same save that makes it.
    dialogs.answerNewPassword(NewPasswordAnswer{.password = {}, .samePassword = true, .sign = true});
    form->mnuFileNewFromThis->trigger();
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_EQ(verifyFile(folder + "shared.lf", publicKey), VL_OK);
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 99");

    // A cancelled passphrase leaves no file behind.
    dialogs.clear();
    // Opening an unsigned file leaves no key open from the signed one, so the passphrase is asked
    // and can be cancelled below.
    openInForm(folder + "unsigned.lf");
    dialogs.confirmFile(folder + "cancelled");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    dialogs.answerInput(std::nullopt);
    form->mnuFileNew->trigger();
    // The cancelled passphrase leaves no file, and every queued answer was used.
    EXPECT_FALSE(QFile::exists(folder + "cancelled.lf"));
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

} // namespace

// The product the window's signatures name, set in the Issuer Key box.
namespace {

// Adds helpers for the product a signature names: the box is read by cancelling it, and the key
// file and the signature are read back with library calls.
class ProductTest : public SigningTest {
protected:
    // The Issuer Key box as it is asked now, cancelled: its field and its choices.
    ScriptedDialogs::AskedChoice issuerKeyBox()
    {
        // Cancelling shows the box without changing anything; its request, including the optional
        // product field, stays in the record until clear() below.
        dialogs.answerChoice(std::nullopt);
        form->mnuToolsIssuerKey->trigger();
        const ScriptedDialogs::AskedChoice asked = dialogs.choiceRequests().back();
        dialogs.clear();
        return asked;
    }

    QString shownProduct()
    {
        const auto asked = issuerKeyBox();
        // Gives the sentinel when the box has no field, so a missing field fails a comparison
        // rather than reading an empty optional.
        return asked.field ? asked.field->text : "(no field)";
    }

    // The box answered with the product text typed; gives the messages shown.
    QStringList answerBox(int choice, const QString &product)
    {
        // The choice index and the field's text are answered together, as if typed into the field
        // before the choice was made.
        dialogs.answerChoice(choice, product);
        form->mnuToolsIssuerKey->trigger();
        const QStringList messages = dialogs.messages();
        dialogs.clear();
        return messages;
    }

    QString keyFileProduct(const QString &name)
    {
        char publicKey[VL_PUBLIC_KEY_SIZE] = {};
        char product[VL_CHAR_MAX + 1] = {};
        // Reads the key file's public key and product without its passphrase; the buffer has one
        // more byte than VL_CHAR_MAX for the terminator.
        EXPECT_EQ(vl_keyfilepublic(QFile::encodeName(folder + name).constData(), publicKey, product), VL_OK);
        return QString::fromLocal8Bit(product);
    }

    QString signedProduct(const QString &path)
    {
        const int32_t handle = rawOpen(path);
        char product[VL_CHAR_MAX + 1] = {};
        // The product named in the signature the file carries now.
        EXPECT_EQ(vl_signedproduct(handle, product), VL_OK);
        vl_lfclose(handle);
        return QString::fromLocal8Bit(product);
    }

    // Gives an invalid QVariant when no product is stored, which the tests below compare with {}.
    static QVariant productSetting() { return QSettings("Quillmark", "Quillmark").value("IssuerKey/Product"); }
};

TEST_F(ProductTest, TheIssuerKeyBoxShowsTheProductTheSignaturesNameAndSetsIt)
{
    // No key: the field is there for a key to be made, nothing to set alone.
    auto box = issuerKeyBox();
    // With no key the field is still shown, for a new key; only the two choices that give a key
    // are offered.
    ASSERT_TRUE(box.field.has_value());
    EXPECT_EQ(box.field->label, "&Product:");
    EXPECT_EQ(box.field->text, "");
    EXPECT_EQ(box.field->maxLength, VL_CHAR_MAX);
    EXPECT_EQ(box.request.choices, (std::vector<QString>{"Create a &New Key...", "C&hoose a Key File..."}));

    const QString publicKey = createKey("issuer.vlkey", "Quillmark Pro");
    const QString keyId = publicKey.section(':', 1, 1);
    chooseKey("issuer.vlkey");
    box = issuerKeyBox();
    // With no product stored, the field shows the one the chosen key file names.
    EXPECT_EQ(box.field->text, "Quillmark Pro") << "the key file's default";
    ASSERT_EQ(box.request.choices.size(), 4u);
    EXPECT_EQ(box.request.choices[2], "&Set the Product");
    // Enter in the field picks choice 2, so typing a product and pressing Enter sets it.
    EXPECT_EQ(box.field->enterChoice, 2) << "Enter in the field sets the product";

    const struct {
        QString typed;
        QStringList messages;
        // A setting is kept only when the product typed differs from the key file's own: typing
        // the key file's product, or nothing, removes the stored one.
        QVariant setting; // invalid: none kept
        QString shown;
    } steps[] = {
        {"Quillmark Lite",
         {"Signatures by the issuer key " + keyId + " name the product \"Quillmark Lite\" from now on."},
         "Quillmark Lite",
         "Quillmark Lite"},
        {"Quillmark Lite", {}, "Quillmark Lite", "Quillmark Lite"},
        {"Quillmark Pro",
         {"Signatures by the issuer key " + keyId + " name the product \"Quillmark Pro\" from now on."},
         {},
         "Quillmark Pro"},
        {"Quillmark Lite",
         {"Signatures by the issuer key " + keyId + " name the product \"Quillmark Lite\" from now on."},
         "Quillmark Lite",
         "Quillmark Lite"},
        {"",
         {"Signatures by the issuer key " + keyId + " name the product \"Quillmark Pro\" from now on."},
         {},
         "Quillmark Pro"},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.typed.toStdString());
        EXPECT_EQ(answerBox(2, step.typed), step.messages);
        EXPECT_EQ(productSetting(), step.setting);
        EXPECT_EQ(shownProduct(), step.shown);
    }
    // Setting the product only changes the settings; the key file still names its own.
    EXPECT_EQ(keyFileProduct("issuer.vlkey"), "Quillmark Pro") << "the key file is not changed";

    // Cancel keeps the product, whatever was typed.
    answerBox(2, "Quillmark Lite");
    // Text typed into a cancelled box is dropped.
    dialogs.answerChoice(std::nullopt, "Something Else");
    form->mnuToolsIssuerKey->trigger();
    EXPECT_EQ(productSetting(), "Quillmark Lite");
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

TEST_F(ProductTest, EverySignedSaveNamesTheProductChosen)
{
    createKey("issuer.vlkey", "Quillmark Pro");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    ASSERT_EQ(signedProduct(path), "Quillmark Pro");
    chooseKey("issuer.vlkey");
    openInForm(path);
    dialogs.answerInput(kKeyPassphrase);
    write(kSerialNumber, "1");
    // With no product stored, the signed save names the key file's product.
    EXPECT_EQ(signedProduct(path), "Quillmark Pro") << "none chosen: the key file's";

    // Set with the file open: the key open for it signs on, naming the product from now on.
    answerBox(2, "Quillmark Lite");
    write(kSerialNumber, "2");
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 2");
    EXPECT_EQ(signedProduct(path), "Quillmark Lite");

    // The authorized computers, a new signed file and a signed copy.
    TAuthCompsForm list(dialogs);
    form->setAuthCompsForm(&list);
    form->mnuToolsAuthComps->trigger();
    dialogs.answerInput("42");
    list.findChild<QPushButton *>("btnAdd")->click();
    list.hide();
    // Adding a computer ID signs the list with the product now set.
    EXPECT_EQ(signedProduct(path), "Quillmark Lite") << "the ID list";
    dialogs.confirmFile(folder + "copy");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    form->mnuFileNewFromThis->trigger();
    // The copy and the new file below are both signed and name the product set; the key opened for
    // the open file signs them with no prompt.
    EXPECT_EQ(signedProduct(folder + "copy.lf"), "Quillmark Lite");
    dialogs.confirmFile(folder + "new");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    form->mnuFileNew->trigger();
    EXPECT_EQ(signedProduct(folder + "new.lf"), "Quillmark Lite");
    // Only one passphrase was queued, for the first write.
    EXPECT_TRUE(dialogs.scriptUsedUp()) << "the passphrase was asked once";
}

TEST_F(ProductTest, ANewKeyFileNamesTheProductInTheBoxByDefault)
{
    const struct {
        const char *name;
        // nullopt leaves the field as the box shows it, which depends on the key chosen in the
        // step before.
        std::optional<QString> typed; // nullopt: the field left as shown
        QString named;
    } cases[] = {
        {"first key, field left empty", std::nullopt, ""},
        {"typed", QString("Quillmark Pro"), "Quillmark Pro"},
        {"field left as the chosen key shows it", std::nullopt, "Quillmark Pro"},
        {"typed over", QString("Quillmark Lite"), "Quillmark Lite"},
    };
    int made = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // key1, key2 and so on; the window adds ".vlkey" to each name.
        const QString name = "key" + QString::number(++made);
        dialogs.answerChoice(0, c.typed);
        dialogs.confirmFile(folder + name);
        dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN, false});
        form->mnuToolsIssuerKey->trigger();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.messages()[0].startsWith("The issuer key ")) << dialogs.messages()[0].toStdString();
        dialogs.clear();
        EXPECT_EQ(keyFileProduct(name + ".vlkey"), c.named);
        // The product goes into the key file, so no setting is stored for it.
        EXPECT_FALSE(productSetting().isValid()) << "the key file names it";
        EXPECT_EQ(shownProduct(), c.named);
    }
}

TEST_F(ProductTest, AChosenKeyFileBringsItsOwnProductUnlessAnotherWasTyped)
{
    createKey("alpha.vlkey", "Alpha");
    createKey("beta.vlkey", "Beta");
    createKey("plain.vlkey");
    const struct {
        const char *key;
        std::optional<QString> typed;
        QString shown;
        QVariant setting;
    } cases[] = {
        {"alpha.vlkey", std::nullopt, "Alpha", {}},
        {"beta.vlkey", std::nullopt, "Beta", {}},
        {"alpha.vlkey", QString("Gamma"), "Gamma", "Gamma"},
        {"beta.vlkey", std::nullopt, "Beta", {}},
        {"plain.vlkey", std::nullopt, "", {}},
        {"alpha.vlkey", QString("Alpha"), "Alpha", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.typed.value_or("(as shown)").toStdString());
        // Choice 1 with the field's text; nullopt leaves it as shown.
        dialogs.answerChoice(1, c.typed);
        dialogs.confirmFile(folder + c.key);
        dialogs.answerInput(kKeyPassphrase);
        form->mnuToolsIssuerKey->trigger();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_TRUE(dialogs.messages()[0].endsWith(" is now chosen.")) << dialogs.messages()[0].toStdString();
        dialogs.clear();
        EXPECT_EQ(shownProduct(), c.shown);
        EXPECT_EQ(productSetting(), c.setting);
    }

    // A file that no longer holds the chosen key tells nothing of its product.
    ASSERT_TRUE(QFile::remove(folder + "alpha.vlkey"));
    ASSERT_TRUE(QFile::copy(folder + "beta.vlkey", folder + "alpha.vlkey"));
    EXPECT_EQ(shownProduct(), "");
}

TEST_F(ProductTest, AProductLongerThanALicenseTextIsRefusedBeforeAnything)
{
    // Each character is two bytes in UTF-8, so 26 of them make the 52 bytes named in the refusal.
    const QString tooLong = QString(26, QChar(0xe9)); // 26 characters, 52 bytes
    const QString refusal = "The product \"" + tooLong + "\" was not taken: a text of 52 bytes; at most " +
                            QString::number(VL_CHAR_MAX) + " fit.";
    // Making a key: no file dialog, no key file.
    EXPECT_EQ(answerBox(0, tooLong), QStringList{refusal});
    EXPECT_TRUE(dialogs.scriptUsedUp());

    createKey("issuer.vlkey", "Quillmark Pro");
    chooseKey("issuer.vlkey");
    // Choosing a key or setting the product with that text are both refused and store nothing.
    for (const int choice : {1, 2}) {
        EXPECT_EQ(answerBox(choice, tooLong), QStringList{refusal}) << choice;
        EXPECT_FALSE(productSetting().isValid()) << choice;
        EXPECT_EQ(shownProduct(), "Quillmark Pro") << choice;
    }
    // 25 such characters are 50 bytes and are taken, with one confirmation message.
    EXPECT_EQ(answerBox(2, QString(25, QChar(0xe9))).size(), 1) << "50 bytes fit";
    EXPECT_EQ(shownProduct(), QString(25, QChar(0xe9)));
}

} // namespace

// Signing without traps: a signed license does not turn unsigned by itself, a mistake costs
// nothing typed, and the key can be seen, copied and put away.
namespace {

TEST_F(SigningTest, AnUnsignedCopyOfASignedFileIsMadeOnlyWhenTheIssuerSaysSo)
{
    const QString publicKey = createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    chooseKey("issuer.vlkey");
    const struct {
        const char *name;
        // Choice 0 is "&Sign the Copy" and needs the passphrase, since opening the file leaves no
        // key open; 1 makes the copy unsigned; nullopt gives the copy up.
        std::optional<int> answer; // of the confirmation: 0 signs, 1 makes it unsigned
        int32_t made;              // vl_verify of the copy; 0: no copy
    } cases[] = {
        {"signed after all", 0, VL_OK},
        {"made unsigned", 1, VL_ERR_NOT_SIGNED},
        {"given up", std::nullopt, 0},
    };
    int copies = 0;
    // Each case opens the signed file again and writes its own copy, copy1.lf to copy3.lf.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        openInForm(path);
        const QString copy = folder + "copy" + QString::number(++copies) + ".lf";
        dialogs.confirmFile(copy);
        dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN});
        dialogs.answerChoice(c.answer);
        if (c.answer == 0)
            dialogs.answerInput(kKeyPassphrase);
        form->mnuFileNewFromThis->trigger();
        EXPECT_TRUE(dialogs.scriptUsedUp());
        ASSERT_EQ(dialogs.choiceRequests().size(), 1u);
        const ChoiceRequest &asked = dialogs.choiceRequests()[0].request;
        EXPECT_EQ(asked.title, "Unsigned Copy");
        EXPECT_EQ(asked.choices, (std::vector<QString>{"&Sign the Copy", "Make It &Unsigned"}));
        // The confirmation names the copy's path and warns what an unsigned file means for the
        // protected program.
        EXPECT_TRUE(asked.text.contains(QDir::toNativeSeparators(copy)));
        EXPECT_TRUE(asked.text.contains("A protected program that checks signatures refuses an unsigned License File"))
            << asked.text.toStdString();
        if (c.made == 0) {
            EXPECT_FALSE(QFile::exists(copy));
            EXPECT_EQ(dialogs.messages(),
                      QStringList{"The License File \"" + QDir::toNativeSeparators(copy) + "\" was not created."});
            // Giving up the copy keeps the signed file open.
            EXPECT_TRUE(form->license().isOpen()) << "the open file stays";
        } else {
            EXPECT_EQ(verifyFile(copy, publicKey), c.made);
        }
    }

    // Without a key nothing can sign it: the confirmation says how to get one.
    QSettings("Quillmark", "Quillmark").remove("IssuerKey");
    dialogs.clear();
    openInForm(path);
    dialogs.confirmFile(folder + "nokey.lf");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN});
    // Choice 0 is now the only choice, to make the copy unsigned.
    dialogs.answerChoice(0);
    form->mnuFileNewFromThis->trigger();
    ASSERT_EQ(dialogs.choiceRequests().size(), 1u);
    EXPECT_EQ(dialogs.choiceRequests()[0].request.choices, std::vector<QString>{"Make It &Unsigned"});
    EXPECT_TRUE(dialogs.choiceRequests()[0].request.text.contains("Tools > Issuer Key..."));
    EXPECT_EQ(verifyFile(folder + "nokey.lf", publicKey), VL_ERR_NOT_SIGNED);
}

TEST_F(SigningTest, AWrongPassphraseIsAskedAgainAndKeepsEverythingTyped)
{
    const QString publicKey = createKey("issuer.vlkey");
    const QString keyId = publicKey.section(':', 1, 1);
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    const struct {
        const char *name;
        std::function<void()> prepare;
        // Each case fails its first prompt with a wrong passphrase and then gets the right one.
        // The cases share one window and run in order: the first chooses the key that the other
        // two sign with.
        std::function<void()> run; // scripts all but the passphrases and runs the command
        std::function<void()> check;
    } cases[] = {
        {"choosing the key", [] {},
         [&] {
             dialogs.answerChoice(1);
             dialogs.confirmFile(folder + "issuer.vlkey");
             form->mnuToolsIssuerKey->trigger();
         },
         [&] { EXPECT_EQ(dialogs.messages(), QStringList{"The issuer key " + keyId + " is now chosen."}); }},
        {"a new signed file", [] {},
         [&] {
             dialogs.confirmFile(folder + "new");
             dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
             form->mnuFileNew->trigger();
         },
         [&] {
             EXPECT_EQ(dialogs.newPasswordRequests().size(), 1u) << "name and password are not asked again";
             EXPECT_EQ(verifyFile(folder + "new.lf", publicKey), VL_OK);
             EXPECT_EQ(statusText(), "Signed by issuer key " + keyId) << "the new file is open";
         }},
        {"a signed write", [&] { openInForm(path); }, [&] { write(kSerialNumber, "4711"); },
         [&] {
             EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 4711");
             EXPECT_EQ(verifyFile(path, publicKey), VL_OK);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.clear();
        // prepare runs before the second clear, so the file it opens leaves no record in the
        // checks below.
        c.prepare();
        dialogs.clear();
        dialogs.answerInput("wrong passphrase");
        dialogs.answerInput(kKeyPassphrase);
        c.run();
        EXPECT_TRUE(dialogs.scriptUsedUp());
        QStringList prompts;
        for (const InputRequest &request : dialogs.inputRequests())
            if (request.title == "Issuer Key Passphrase")
                prompts << request.label;
        // Exactly two prompts: the wrong passphrase was asked again once, and the right one ended
        // it.
        ASSERT_EQ(prompts.size(), 2);
        EXPECT_FALSE(prompts[0].contains("wrong"));
        EXPECT_TRUE(prompts[1].startsWith("The passphrase was wrong")) << prompts[1].toStdString();
        // The second prompt starts with the warning and ends with the first prompt's full text.
        EXPECT_TRUE(prompts[1].endsWith(prompts[0])) << "the same prompt under it";
        // Every passphrase handed to the window, the wrong one included, must be zero characters
        // afterwards.
        for (const auto &handed : dialogs.handed()) {
            if (handed.title == "Issuer Key Passphrase") {
                EXPECT_EQ(handed.text, QString(handed.text.size(), QChar(0))) << "the wrong one is wiped as well";
            }
        }
        c.check();
    }
}

TEST_F(SigningTest, AValueTypedForAWriteThatNeededTheKeyStaysToBeWrittenOnceItIsAtHand)
{
    createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    chooseKey("issuer.vlkey");
    openInForm(path);
    // The first write meets a cancelled prompt.
    dialogs.answerInput(std::nullopt);
    write(kSerialNumber, "4711");
    // The value typed stays in the field, so the issuer can write it again without typing it.
    EXPECT_EQ(form->txtValue->text(), "4711");
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 0") << "the tree shows what the file holds";

    dialogs.answerInput(kKeyPassphrase);
    // Writing again with the passphrase at hand writes the value kept in the field.
    form->btnWriteClick();
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 4711");
    EXPECT_TRUE(dialogs.scriptUsedUp());
}

TEST_F(SigningTest, AGivenUpNewFileSaysItWasNotCreated)
{
    createKey("issuer.vlkey");
    chooseKey("issuer.vlkey");
    dialogs.confirmFile(folder + "new");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN, .sign = true});
    // The passphrase is cancelled after the name and password were given, so the new file is not
    // made.
    dialogs.answerInput(std::nullopt);
    form->mnuFileNew->trigger();
    EXPECT_FALSE(QFile::exists(folder + "new.lf"));
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The License File \"" + QDir::toNativeSeparators(folder + "new.lf") + "\" was not created."});
}

TEST_F(SigningTest, AMissingKeyFileIsNamedBeforeAnyPassphraseIsAsked)
{
    createKey("issuer.vlkey");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    chooseKey("issuer.vlkey");
    // The key file is removed after it was chosen, so the settings still point to it.
    ASSERT_TRUE(QFile::remove(folder + "issuer.vlkey"));
    const QString missing = "The issuer key file \"" + QDir::toNativeSeparators(folder + "issuer.vlkey") +
                            "\" does not exist. Choose the key again under Tools > Issuer Key...";

    // A write says so, then why the field was not written.
    openInForm(path);
    write(kSerialNumber, "4711");
    ASSERT_FALSE(dialogs.messages().isEmpty());
    // The missing file is the first message, before any prompt; more messages may follow with the
    // reason the field was not written.
    EXPECT_EQ(dialogs.messages()[0], missing);
    EXPECT_EQ(passphraseQueries(), 0);
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 0");

    // A new file: said before its name is asked, and signing is not offered.
    dialogs.clear();
    dialogs.confirmFile(folder + "new");
    dialogs.answerNewPassword(NewPasswordAnswer{.password = "tulipcab", .strength = VL_KDF_MIN});
    form->mnuFileNew->trigger();
    // The first thing shown is the missing-key message; the Save dialog for the new name comes
    // after it.
    ASSERT_GE(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[0].kind, ScriptedDialogs::Shown::Kind::Message);
    EXPECT_EQ(dialogs.shown()[0].text, missing);
    EXPECT_EQ(dialogs.shown()[1].kind, ScriptedDialogs::Shown::Kind::Save);
    ASSERT_EQ(dialogs.newPasswordRequests().size(), 1u);
    EXPECT_TRUE(dialogs.newPasswordRequests()[0].signKeyId.isEmpty());
    // The new file is still made, unsigned, with no passphrase asked.
    EXPECT_TRUE(QFile::exists(folder + "new.lf"));
    EXPECT_EQ(passphraseQueries(), 0);
}

TEST_F(SigningTest, TheIssuerKeyBoxShowsTheKeyToCopyAndStopsUsingIt)
{
    // A key made in the box: the message with its public key can be selected.
    dialogs.answerChoice(0);
    dialogs.confirmFile(folder + "issuer");
    dialogs.answerNewPassword(NewPasswordAnswer{kKeyPassphrase, VL_KDF_MIN, false});
    form->mnuToolsIssuerKey->trigger();
    ASSERT_EQ(dialogs.shown().back().kind, ScriptedDialogs::Shown::Kind::Message);
    // The message holding the public key can be selected, so the key can be copied from it.
    EXPECT_TRUE(dialogs.shown().back().selectable);
    const QString publicKey = QSettings("Quillmark", "Quillmark").value("IssuerKey/PublicKey").toString();
    const QString keyId = publicKey.section(':', 1, 1);
    dialogs.clear();

    dialogs.answerChoice(std::nullopt);
    form->mnuToolsIssuerKey->trigger();
    ASSERT_EQ(dialogs.choiceRequests().size(), 1u);
    ChoiceRequest box = dialogs.choiceRequests()[0].request;
    // The box shows two details: the key ID, with no copy offer, and the public key, which offers
    // a copy.
    ASSERT_EQ(box.details.size(), 2u);
    EXPECT_EQ(box.details[0].label, "Key &ID:");
    EXPECT_EQ(box.details[0].text, keyId);
    EXPECT_FALSE(box.details[0].offerCopy);
    EXPECT_EQ(box.details[1].label, "Public &key:");
    EXPECT_EQ(box.details[1].text, publicKey);
    EXPECT_TRUE(box.details[1].offerCopy);
    ASSERT_EQ(box.choices.size(), 4u);
    EXPECT_EQ(box.choices[3], "Stop &Using the Key");
    EXPECT_TRUE(box.text.contains("refuses a License File changed without the key")) << box.text.toStdString();

    // Stopped with a signed file open: the file shows as not checked, the settings hold no key.
    QSettings("Quillmark", "Quillmark").setValue("IssuerKey/Product", "Quillmark Pro");
    openInForm(createSignedLicense("a.lf", "issuer.vlkey"));
    EXPECT_EQ(statusText(), "Signed by issuer key " + keyId);
    // Choice 3, "Stop &Using the Key", with a signed file open.
    dialogs.answerChoice(3);
    form->mnuToolsIssuerKey->trigger();
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith("The issuer key " + keyId + " is no longer used."));
    // With no key chosen, the open file's signature is shown as not checked.
    EXPECT_EQ(statusText(), "Signed by issuer key " + keyId + " (not checked)");
    const QSettings settings("Quillmark", "Quillmark");
    for (const char *setting : {"IssuerKey/File", "IssuerKey/PublicKey", "IssuerKey/Product"})
        EXPECT_FALSE(settings.contains(setting)) << setting;
    dialogs.clear();
    write(kSerialNumber, "4711");
    // The key opened for the file was closed when it stopped being used, so the write is refused
    // with no prompt.
    EXPECT_EQ(passphraseQueries(), 0) << "the key opened for the file is closed";
    EXPECT_EQ(caption(kSerialNumber), "Product Serial Number - 0");

    dialogs.clear();
    dialogs.answerChoice(std::nullopt);
    form->mnuToolsIssuerKey->trigger();
    box = dialogs.choiceRequests().at(0).request;
    // With no key, the box has no details and only its two choices for getting a key.
    EXPECT_TRUE(box.details.empty());
    EXPECT_EQ(box.choices.size(), 2u);
}

TEST_F(SigningTest, TheStatusLinesTooltipNamesTheProductSerialAndTimeOfTheSignature)
{
    createKey("issuer.vlkey", "Quillmark Pro");
    const QString path = createSignedLicense("a.lf", "issuer.vlkey");
    char serial[VL_SERIAL_SIZE] = {};
    int64_t signedAt = 0;
    const int32_t handle = rawOpen(path);
    // Reads the serial and the signing time in seconds since the epoch from the signature, to
    // build the text the tooltip must end with.
    ASSERT_EQ(vl_signedissue(handle, serial, &signedAt), VL_OK);
    vl_lfclose(handle);
    // The time is shown in UTC in ISO form, e.g. seconds 0 give "1970-01-01T00:00:00Z".
    const QString named = "product: Quillmark Pro\nserial: " + QString::fromLatin1(serial) +
                          "\nsigned at: " + QDateTime::fromSecsSinceEpoch(signedAt, Qt::UTC).toString(Qt::ISODate);
    const auto toolTip = [this] { return form->findChild<QLabel *>("lblSignature")->toolTip(); };

    openInForm(path);
    // Even with no key chosen, the tooltip ends with the product, serial and time.
    EXPECT_TRUE(toolTip().endsWith("\n\n" + named)) << toolTip().toStdString();
    chooseKey("issuer.vlkey");
    // Once the chosen key matches the signer, the tooltip opens with the explanation and still
    // ends with the same details.
    EXPECT_TRUE(toolTip().startsWith("This License File is signed with your issuer key and nothing but the fields "
                                     "the protected program updates were changed since."))
        << toolTip().toStdString();
    EXPECT_TRUE(toolTip().endsWith("\n\n" + named)) << toolTip().toStdString();

    openInForm(createLicense("unsigned.lf"));
    // An unsigned file's tooltip has no signature details.
    EXPECT_FALSE(toolTip().contains("serial:")) << toolTip().toStdString();
}

} // namespace
