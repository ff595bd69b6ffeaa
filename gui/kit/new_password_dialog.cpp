#include "gui/kit/new_password_dialog.h"

#include "gui/kit/elided_text.h"
#include "gui/kit/secret_text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The same limit as the password prompt of an open, so every password set can be typed there.
constexpr int kMaxPasswordLength = 255;

QLineEdit *makePasswordEdit(const QString &accessibleName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setEchoMode(QLineEdit::Password);
    edit->setMaxLength(kMaxPasswordLength);
    edit->setAccessibleName(accessibleName);
    return edit;
}

// Characters as the library counts them (Unicode code points): a pair of UTF-16 surrogates is one.
qsizetype characterCount(const QString &text)
{
    return std::count_if(text.cbegin(), text.cend(), [](QChar c) { return !c.isLowSurrogate(); });
}

} // namespace

NewPasswordDialog::NewPasswordDialog(const NewPasswordRequest &request, QWidget *parent)
    : QDialog(parent), chkCopyIds(nullptr), chkSamePassword(nullptr), chkSign(nullptr),
      m_minimumLength(request.minimumLength), m_keyPassphrase(request.keyPassphrase)
{
    setWindowTitle(request.title);
    auto *layout = new QVBoxLayout(this);

    if (!request.fileName.isEmpty()) {
        auto *file = new QLabel(this);
        file->setObjectName(QStringLiteral("lblFile"));
        file->setTextFormat(Qt::PlainText);
        setElidedText(file, request.fileName);
        layout->addWidget(file);
    }

    auto *form = new QFormLayout;
    txtPassword =
        makePasswordEdit(m_keyPassphrase ? QStringLiteral("Passphrase") : QStringLiteral("New password"), this);
    txtPassword->setObjectName(QStringLiteral("txtPassword"));
    txtRepeated = makePasswordEdit(
        m_keyPassphrase ? QStringLiteral("Repeat passphrase") : QStringLiteral("Repeat the new password"), this);
    txtRepeated->setObjectName(QStringLiteral("txtRepeated"));
    cmbStrength = new QComboBox(this);
    cmbStrength->setObjectName(QStringLiteral("cmbStrength"));
    cmbStrength->setAccessibleName(QStringLiteral("Key strength"));
    for (const auto &strength : request.strengths) {
        cmbStrength->addItem(strength.caption, strength.value);
        if (strength.value == request.defaultStrength)
            cmbStrength->setCurrentIndex(cmbStrength->count() - 1);
    }
    form->addRow(m_keyPassphrase ? QStringLiteral("&Passphrase:") : QStringLiteral("&Password:"), txtPassword);
    form->addRow(m_keyPassphrase ? QStringLiteral("R&epeat passphrase:") : QStringLiteral("R&epeat password:"),
                 txtRepeated);
    form->addRow(QStringLiteral("Key &strength:"), cmbStrength);
    layout->addLayout(form);

    // Below the fields, so that the password field still takes the first keys typed; off by default:
    // a new file gets a password of its own unless the user asks otherwise.
    if (request.offerSamePassword) {
        chkSamePassword = new QCheckBox(QStringLiteral("&Use the same password as the open file"), this);
        chkSamePassword->setObjectName(QStringLiteral("chkSamePassword"));
        layout->addWidget(chkSamePassword);
    }

    if (request.offerCopyIds) {
        // Off by default: the IDs belong to one customer's computers.
        chkCopyIds = new QCheckBox(QStringLiteral("Copy the authorized computer &IDs"), this);
        chkCopyIds->setObjectName(QStringLiteral("chkCopyIds"));
        layout->addWidget(chkCopyIds);
    }

    if (!request.signKeyId.isEmpty()) {
        // On by default: a license the protected program checks is of no use unsigned.
        chkSign = new QCheckBox(QStringLiteral("Si&gn with the issuer key %1").arg(request.signKeyId), this);
        chkSign->setObjectName(QStringLiteral("chkSign"));
        chkSign->setChecked(true);
        layout->addWidget(chkSign);
    }

    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setWordWrap(true);
    lblProblem->hide();
    layout->addWidget(lblProblem);

    if (chkSamePassword) {
        connect(chkSamePassword, &QCheckBox::toggled, this, [this](bool same) {
            for (QWidget *field : std::initializer_list<QWidget *>{txtPassword, txtRepeated, cmbStrength})
                field->setEnabled(!same);
            lblProblem->hide();
        });
    }

    // A refusal goes once the entries it was about are mended, so it never speaks of a past state.
    for (QLineEdit *field : {txtPassword, txtRepeated}) {
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (!lblProblem->isHidden() && refusal(txtPassword->text(), txtRepeated->text()).isEmpty())
                lblProblem->hide();
        });
    }

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &NewPasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &NewPasswordDialog::reject);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool NewPasswordDialog::samePassword() const
{
    return chkSamePassword && chkSamePassword->isChecked();
}

NewPasswordDialog::~NewPasswordDialog()
{
    wipeLineEdit(txtPassword);
    wipeLineEdit(txtRepeated);
    wipeText(m_password);
}

QString NewPasswordDialog::refusal(const QString &password, const QString &repeated) const
{
    if (password.isEmpty())
        return m_keyPassphrase ? QStringLiteral("Please enter a passphrase.")
                               : QStringLiteral("Please enter a password.");
    if (characterCount(password) < m_minimumLength)
        return QStringLiteral("The passphrase needs at least %1 characters.").arg(m_minimumLength);
    if (password != repeated)
        return m_keyPassphrase
                   ? QStringLiteral("The two passphrases do not match. Please type the same passphrase twice.")
                   : QStringLiteral("The two passwords do not match. Please type the same password twice.");
    return {};
}

void NewPasswordDialog::accept()
{
    const QString problem = samePassword() ? QString() : refusal(txtPassword->text(), txtRepeated->text());
    if (problem.isEmpty()) {
        QDialog::accept();
        return;
    }
    lblProblem->setText(problem);
    lblProblem->show();
    wipeLineEdit(txtRepeated);
    txtPassword->selectAll();
    txtPassword->setFocus();
}

void NewPasswordDialog::done(int result)
{
    // The accepted password moves out of its field whole, so that no field keeps a copy.
    if (result == QDialog::Accepted && !samePassword()) {
        wipeText(m_password);
        m_password = txtPassword->text();
        txtPassword->setText(QString());
    }
    wipeLineEdit(txtPassword);
    wipeLineEdit(txtRepeated);
    QDialog::done(result);
}

NewPasswordAnswer NewPasswordDialog::answer() const
{
    const bool sign = chkSign && chkSign->isChecked();
    if (samePassword())
        return {QString(), 0, chkCopyIds && chkCopyIds->isChecked(), true, sign};
    // A copy of its own: the dialog wipes its characters when it goes, the receiver the copy's.
    return {QString(m_password.constData(), m_password.size()), cmbStrength->currentData().toInt(),
            chkCopyIds && chkCopyIds->isChecked(), false, sign};
}
