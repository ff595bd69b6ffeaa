#pragma once

#include "gui/kit/dialogs.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The dialog behind Dialogs::askNewPassword: the new password twice (masked), the key strength and,
// when the request offers them, whether to copy the authorized computer IDs, whether to use the
// open file's password instead (which turns the password fields and the strength off) and whether
// to sign, which starts ticked. For a key passphrase the fields and refusals say "passphrase".
// OK is refused, with the reason shown in the dialog, while the password is empty, shorter than the
// request's minimum or the two entries differ, unless the open file's password is chosen; the reason
// goes once the entries are mended. Every password typed is wiped: a refused repeat at once, the
// rest when the dialog closes but for the accepted password, which the dialog keeps until it goes
// and hands on as a copy of its own.
class NewPasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit NewPasswordDialog(const NewPasswordRequest &request, QWidget *parent = nullptr);
    ~NewPasswordDialog() override;

    // The answer once the dialog was accepted. Its password is a copy the receiver wipes.
    NewPasswordAnswer answer() const;

    void accept() override;
    void done(int result) override;

    QLineEdit *txtPassword;
    QLineEdit *txtRepeated;
    QComboBox *cmbStrength;
    QCheckBox *chkCopyIds;      // nullptr unless the request offers copying
    QCheckBox *chkSamePassword; // nullptr unless the request offers the open file's password
    QCheckBox *chkSign;         // nullptr unless the request offers signing
    QLabel *lblProblem;

private:
    bool samePassword() const;
    // The reason a password pair is refused, or an empty text when it is accepted.
    QString refusal(const QString &password, const QString &repeated) const;

    int m_minimumLength;
    bool m_keyPassphrase;
    QString m_password; // the accepted password, taken from its field
};
