/*
 * Checks NewPasswordDialog, built from a NewPasswordRequest with a title, the file's path,
 * strength choices, a default strength and optional extras: copying ids, signing with a key, using
 * the open file's password, a minimum length and passphrase wording. Pressing OK checks the
 * entries; a refusal shows its reason in lblProblem and keeps the dialog open. Other tests cover
 * what is wiped when the dialog closes and what answer() gives. The last tests go through
 * QtDialogs::askNewPassword, which opens the dialog modally and gives the answer, or nothing when
 * cancelled.
 */
#include "gui/kit/new_password_dialog.h"
#include "gui/kit/qt_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "qt_printers.h"

#include <gtest/gtest.h>

namespace {

// Each strength choice pairs a name with a value, and the first test expects "Strong" to be
// current with this default of 2. offerCopyIds decides whether chkCopyIds exists.
NewPasswordRequest request(bool offerCopyIds)
{
    return {"Password of the New License File", "/licenses/new.lf", {{"Fast", 1}, {"Strong", 2}}, 2, offerCopyIds};
}

// Clears the edit, then types key by key, so the edit and the dialog see the text as a user's
// typing.
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->clear();
    QTest::keyClicks(edit, text);
}

TEST(NewPasswordDialog, StartsEmptyMaskedWithTheDefaultStrengthAndCopyingOff)
{
    NewPasswordDialog dialog(request(true));
    EXPECT_EQ(dialog.windowTitle(), "Password of the New License File");
    EXPECT_NE(dialog.findChild<QLabel *>("lblFile"), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel *>("lblFile")->text(), "/licenses/new.lf");
    for (const QLineEdit *edit : {dialog.txtPassword, dialog.txtRepeated}) {
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        EXPECT_EQ(edit->maxLength(), 255);
        EXPECT_TRUE(edit->text().isEmpty());
    }
    ASSERT_EQ(dialog.cmbStrength->count(), 2);
    EXPECT_EQ(dialog.cmbStrength->currentText(), "Strong");
    ASSERT_NE(dialog.chkCopyIds, nullptr);
    EXPECT_FALSE(dialog.chkCopyIds->isChecked());
    // The reason label stays hidden until a refusal.
    EXPECT_FALSE(dialog.lblProblem->isVisible());

    EXPECT_EQ(NewPasswordDialog(request(false)).chkCopyIds, nullptr) << "copying is offered only when asked";
}

TEST(NewPasswordDialog, RefusesAnEmptyOrMismatchedPasswordAndStaysOpen)
{
    // The empty check comes first, so a password left empty is reported even when a repeat was
    // typed. A single blank is accepted, so only an empty field is refused. Every refusal empties
    // the repeat field, which must then be typed again.
    const struct {
        const char *name;
        QString password, repeated;
        const char *problem; // nullptr: accepted
    } cases[] = {
        {"empty", "", "", "Please enter a password."},
        {"empty, repeat typed", "", "x", "Please enter a password."},
        {"mismatch", "secret", "secreT", "The two passwords do not match. Please type the same password twice."},
        {"repeat missing", "secret", "", "The two passwords do not match. Please type the same password twice."},
        {"same twice", "secret", "secret", nullptr},
        {"blank is a password", " ", " ", nullptr},
    };
    // Each case builds a fresh dialog, so no refusal carries into the next case.
    for (const auto &c : cases) {
        NewPasswordDialog dialog(request(false));
        dialog.show();
        typeInto(dialog.txtPassword, c.password);
        typeInto(dialog.txtRepeated, c.repeated);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (c.problem) {
            EXPECT_TRUE(dialog.isVisible()) << c.name;
            EXPECT_TRUE(dialog.lblProblem->isVisible()) << c.name;
            EXPECT_EQ(dialog.lblProblem->text(), c.problem) << c.name;
            EXPECT_TRUE(dialog.txtRepeated->text().isEmpty()) << c.name << ": typed again";
        } else {
            EXPECT_FALSE(dialog.isVisible()) << c.name;
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
        }
    }
}

TEST(NewPasswordDialog, RefusesAPassphraseShorterThanTheMinimumAndKeepsItTyped)
{
    // Characters as the library counts them: a character outside the Basic Multilingual Plane is one.
    const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");
    // clef takes two UTF-16 units, so "12345678" + clef has a QString length of 10 but counts as
    // nine characters and is refused, while "123456789" + clef counts as ten.
    const struct {
        const char *name;
        QString password, repeated;
        const char *problem; // nullptr: accepted
    } cases[] = {
        {"nine", "123456789", "123456789", "The passphrase needs at least 10 characters."},
        {"ten", "1234567890", "1234567890", nullptr},
        {"nine with a pair of surrogates", "12345678" + clef, "12345678" + clef,
         "The passphrase needs at least 10 characters."},
        {"ten with a pair of surrogates", "123456789" + clef, "123456789" + clef, nullptr},
        {"empty", "", "", "Please enter a password."},
        {"long enough but mismatched", "1234567890", "1234567899",
         "The two passwords do not match. Please type the same password twice."},
    };
    for (const auto &c : cases) {
        NewPasswordRequest key = request(false);
        // Only these cases ask for a minimum, here 10 characters.
        key.minimumLength = 10;
        NewPasswordDialog dialog(key);
        dialog.show();
        // Inserted as an input method does: key clicks type ASCII only.
        dialog.txtPassword->insert(c.password);
        dialog.txtRepeated->insert(c.repeated);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        if (c.problem) {
            EXPECT_TRUE(dialog.isVisible()) << c.name;
            EXPECT_EQ(dialog.lblProblem->text(), c.problem) << c.name;
            EXPECT_EQ(dialog.txtPassword->text(), c.password) << c.name << ": kept, selected to be typed over";
            EXPECT_EQ(dialog.txtPassword->selectedText(), c.password) << c.name;
        } else {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.name;
            EXPECT_EQ(dialog.answer().password, c.password) << c.name;
        }
    }
    // Without a minimum a short password is taken, as it always was.
    NewPasswordDialog license(request(false));
    license.show();
    typeInto(license.txtPassword, "abc");
    typeInto(license.txtRepeated, "abc");
    QTest::mouseClick(license.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(license.result(), QDialog::Accepted);
}

// A string of count NUL characters: what a password looks like once its characters have been
// overwritten in place.
QString zeros(qsizetype count)
{
    return QString(count, QChar(0));
}

TEST(NewPasswordDialog, EveryPasswordTypedIsWipedWhenTheDialogCloses)
{
    enum class Close { Accept, Cancel, AcceptTheOpenFilesPassword };
    const struct {
        const char *name;
        Close close;
    } cases[] = {
        {"accepted", Close::Accept},
        {"cancelled", Close::Cancel},
        {"the open file's password chosen after typing", Close::AcceptTheOpenFilesPassword},
    };
    for (const auto &c : cases) {
        NewPasswordRequest offered = request(true);
        offered.offerSamePassword = true;
        // Takes answer() before the dialog is destroyed and is checked again after, to show that
        // the handed-on text outlives the wipe.
        QString handedOn;
        // What the fields hold, sharing their characters, as any copy Qt or a receiver makes would.
        QString password, repeated;
        {
            NewPasswordDialog dialog(offered);
            dialog.show();
            typeInto(dialog.txtPassword, "Tulip-cab-42");
            typeInto(dialog.txtRepeated, "Tulip-cab-42");
            // "Tulip-cab-42" has twelve characters, so once wiped these copies equal zeros(12).
            password = dialog.txtPassword->text();
            repeated = dialog.txtRepeated->text();
            if (c.close == Close::AcceptTheOpenFilesPassword)
                dialog.chkSamePassword->setChecked(true);
            if (c.close == Close::Cancel)
                dialog.reject();
            else
                dialog.accept();
            EXPECT_FALSE(dialog.isVisible()) << c.name;
            EXPECT_TRUE(dialog.txtPassword->text().isEmpty()) << c.name;
            EXPECT_TRUE(dialog.txtRepeated->text().isEmpty()) << c.name;
            // The repeat is already wiped once the dialog has closed, while the dialog still
            // exists.
            EXPECT_EQ(repeated, zeros(12)) << c.name << ": the repeat is never handed on";
            handedOn = dialog.answer().password;
            if (c.close == Close::Accept) {
                EXPECT_EQ(handedOn, "Tulip-cab-42") << c.name;
            } else {
                // Cancelling and choosing the open file's password both hand on no password.
                EXPECT_TRUE(handedOn.isEmpty()) << c.name;
            }
        }
        EXPECT_EQ(password, zeros(12)) << c.name << ": wiped when the dialog went at the latest";
        if (c.close == Close::Accept) {
            EXPECT_EQ(handedOn, "Tulip-cab-42") << c.name << ": the answer is a copy, the receiver's to wipe";
        }
    }
}

// A refused repeat is wiped as soon as OK refuses it: the copy taken before the click holds six
// NULs, one per character of "secreT", while the password field keeps "secret".
TEST(NewPasswordDialog, ARefusedRepeatIsWipedAtOnce)
{
    NewPasswordDialog dialog(request(false));
    dialog.show();
    typeInto(dialog.txtPassword, "secret");
    typeInto(dialog.txtRepeated, "secreT");
    const QString repeated = dialog.txtRepeated->text();
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(dialog.isVisible());
    EXPECT_EQ(repeated, zeros(6));
    EXPECT_EQ(dialog.txtPassword->text(), "secret");
}

// Signing exists only when signKeyId is set. Its label quotes the key id, it starts checked, and
// answer().sign follows the box; copyIds stays false when copying was not offered.
TEST(NewPasswordDialog, SigningIsOfferedOnlyWithAKeyAndStartsOn)
{
    EXPECT_EQ(NewPasswordDialog(request(true)).chkSign, nullptr);
    NewPasswordRequest signable = request(false);
    signable.signKeyId = "3F2A-91C0";
    NewPasswordDialog dialog(signable);
    ASSERT_NE(dialog.chkSign, nullptr);
    EXPECT_EQ(dialog.chkSign->text(), "Si&gn with the issuer key 3F2A-91C0");
    EXPECT_TRUE(dialog.chkSign->isChecked());
    EXPECT_TRUE(dialog.answer().sign);
    dialog.chkSign->setChecked(false);
    EXPECT_FALSE(dialog.answer().sign);
    EXPECT_FALSE(dialog.answer().copyIds);
}

// keyPassphrase decides whether the labels, accessible names and refusals speak of a password or a
// passphrase. The labels are found through the form layout, which pairs each label with its field.
TEST(NewPasswordDialog, AKeyPassphraseIsCalledAPassphraseAndALicensePasswordAPassword)
{
    const struct {
        bool keyPassphrase;
        QStringList labels, accessibleNames;
        QString empty, mismatch;
    } cases[] = {
        {false,
         {"&Password:", "R&epeat password:"},
         {"New password", "Repeat the new password"},
         "Please enter a password.",
         "The two passwords do not match. Please type the same password twice."},
        {true,
         {"&Passphrase:", "R&epeat passphrase:"},
         {"Passphrase", "Repeat passphrase"},
         "Please enter a passphrase.",
         "The two passphrases do not match. Please type the same passphrase twice."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.keyPassphrase ? "key passphrase" : "license password");
        NewPasswordRequest asked = request(false);
        asked.keyPassphrase = c.keyPassphrase;
        NewPasswordDialog dialog(asked);
        auto *form = dialog.findChild<QFormLayout *>();
        ASSERT_NE(form, nullptr);
        QStringList labels, accessibleNames;
        for (QLineEdit *edit : {dialog.txtPassword, dialog.txtRepeated}) {
            labels << qobject_cast<QLabel *>(form->labelForField(edit))->text();
            accessibleNames << edit->accessibleName();
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(accessibleNames, c.accessibleNames);
        dialog.show();
        QPushButton *ok = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
        // OK with both fields empty gives the empty message; the mismatch typed next gives the
        // other message.
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog.lblProblem->text(), c.empty);
        typeInto(dialog.txtPassword, "secret");
        typeInto(dialog.txtRepeated, "secreT");
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(dialog.lblProblem->text(), c.mismatch);
    }
}

// A shown refusal hides as soon as typing makes the entries acceptable, without pressing OK again:
// the password is non-empty and the repeat, which the refusal emptied, now matches it. Example:
// after "secret" is refused against "secreT", typing "secret" into the emptied repeat hides the
// reason, while "secre" does not. An empty password with only the repeat typed stays refused.
TEST(NewPasswordDialog, ARefusalGoesOnceTheEntriesAreMended)
{
    const struct {
        const char *name;
        QString password, repeated; // refused
        QString mendedPassword;     // typed over the password unless empty
        QString mendedRepeat;       // typed into the repeat, which the refusal emptied
        bool goes;
    } cases[] = {
        {"repeat typed the same", "secret", "secreT", "", "secret", true},
        {"repeat still differs", "secret", "secreT", "", "secre", false},
        {"password typed to match", "secret", "secreT", "other", "other", true},
        {"empty password given", "", "", "pw", "pw", true},
        {"empty password, repeat alone", "", "", "", "pw", false},
    };
    for (const auto &c : cases) {
        NewPasswordDialog dialog(request(false));
        dialog.show();
        typeInto(dialog.txtPassword, c.password);
        typeInto(dialog.txtRepeated, c.repeated);
        QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        ASSERT_TRUE(dialog.lblProblem->isVisible()) << c.name;
        if (!c.mendedPassword.isEmpty())
            typeInto(dialog.txtPassword, c.mendedPassword);
        // keyClicks appends, but the refusal emptied the repeat, so this becomes its whole text.
        QTest::keyClicks(dialog.txtRepeated, c.mendedRepeat);
        EXPECT_EQ(dialog.lblProblem->isVisible(), !c.goes) << c.name;
        EXPECT_TRUE(dialog.isVisible()) << c.name << ": still open until OK";
    }
}

TEST(NewPasswordDialog, QtDialogsAnswerWithWhatWasChosenOrNothingWhenCancelled)
{
    for (const bool cancel : {false, true}) {
        QtDialogs dialogs;
        // The single shot runs once askNewPassword's modal loop is turning, and it finds the
        // dialog as the active modal widget. An ASSERT here ends only the lambda.
        QTimer::singleShot(0, [cancel] {
            auto *dialog = qobject_cast<NewPasswordDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (cancel) {
                dialog->reject();
                return;
            }
            dialog->txtPassword->setText("pw");
            dialog->txtRepeated->setText("pw");
            // Index 0 is "Fast", so the answer's strength is 1, the value paired with it.
            dialog->cmbStrength->setCurrentIndex(0);
            dialog->chkCopyIds->setChecked(true);
            dialog->accept();
        });
        const auto answer = dialogs.askNewPassword(request(true));
        if (cancel) {
            EXPECT_FALSE(answer.has_value());
            continue;
        }
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->password, "pw");
        EXPECT_EQ(answer->strength, 1);
        EXPECT_TRUE(answer->copyIds);
    }
}

TEST(NewPasswordDialog, TheOpenFilesPasswordIsOfferedOnlyWhenAskedAndTurnsThePasswordFieldsOff)
{
    EXPECT_EQ(NewPasswordDialog(request(true)).chkSamePassword, nullptr);
    NewPasswordRequest offered = request(true);
    offered.offerSamePassword = true;

    NewPasswordDialog dialog(offered);
    dialog.show();
    ASSERT_NE(dialog.chkSamePassword, nullptr);
    EXPECT_EQ(dialog.chkSamePassword->text(), "&Use the same password as the open file");
    EXPECT_FALSE(dialog.chkSamePassword->isChecked());
    // After the fields in the tab order, so that typing still starts in the password field.
    QWidget *first = dialog.nextInFocusChain();
    while (!(first->focusPolicy() & Qt::TabFocus))
        first = first->nextInFocusChain();
    EXPECT_EQ(first, dialog.txtPassword);
    // Off: a password is required as before.
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.lblProblem->isVisible());

    // Checking the box disables the password, the repeat and the strength, and hides the refusal
    // shown above. OK then accepts with no password and with samePassword set.
    dialog.chkSamePassword->setChecked(true);
    for (const QWidget *field :
         std::initializer_list<const QWidget *>{dialog.txtPassword, dialog.txtRepeated, dialog.cmbStrength})
        EXPECT_FALSE(field->isEnabled());
    EXPECT_FALSE(dialog.lblProblem->isVisible());
    dialog.chkCopyIds->setChecked(true);
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    const NewPasswordAnswer answer = dialog.answer();
    EXPECT_TRUE(answer.samePassword);
    EXPECT_TRUE(answer.password.isEmpty());
    EXPECT_TRUE(answer.copyIds);

    // Unchecking enables the fields again, and answer() follows the box at once.
    dialog.chkSamePassword->setChecked(false);
    EXPECT_TRUE(dialog.txtPassword->isEnabled());
    EXPECT_FALSE(dialog.answer().samePassword);
}

} // namespace
