/*
 * Runs Tools > Issuer Key through one choice box that shows the current key and offers to create
 * or choose a key file. With a key chosen, it also offers to set the product or stop using the
 * key. run checks the typed product, then hands off to createKey, chooseKey or setProduct. Each of
 * these asks for files or passphrases through Dialogs and stores its result in IssuerKeySession.
 */
#include "gui/main_window/issuer_key_command.h"

#include "gui/kit/background_work.h"
#include "gui/kit/error_reports.h"
#include "gui/main_window/new_password_request.h"
#include "license_model/license_changes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kTitle = QStringLiteral("Issuer Key");
// Description and pattern pairs separated by bars, in the same form as the license filter.
const QString kKeyFilter = QStringLiteral("Issuer Key Files (*.vlkey)|*.vlkey|All Files (*.*)|*.*");
// The box's answers, in the order of its buttons.
constexpr int kCreateKey = 0;
constexpr int kChooseKey = 1;
// Set the Product and Stop Using are added only while a key is chosen, so these two answers come
// only then.
constexpr int kSetProduct = 2;
constexpr int kStopUsing = 3;

// Adds .vlkey only when the name has no suffix: "acme" becomes "acme.vlkey", while "acme.key"
// stays as typed.
QString withKeyExtension(const QString &name)
{
    return QFileInfo(name).suffix().isEmpty() ? name + QStringLiteral(".vlkey") : name;
}

} // namespace

IssuerKeyCommand::IssuerKeyCommand(Dialogs &dialogs, IssuerKeySession &session) : m_dialogs(dialogs), m_session(session)
{
    m_keyDialog.filter = kKeyFilter;
}

void IssuerKeyCommand::run(bool licenseOpen)
{
    // isChosen tests for a public key in the settings, so a key chosen in an earlier run of the
    // program is reported here too.
    const QString current =
        m_session.isChosen()
            ? QStringLiteral("Changes of signed License Files are signed with the issuer key %1, kept in \"%2\".")
                  .arg(m_session.keyId(), QDir::toNativeSeparators(m_session.keyFile()))
            : QStringLiteral("No issuer key is chosen: signed License Files can only be read, and only the fields the "
                             "protected program updates can be changed.");
    // Positions in this list are the answers compared with the k constants: the first two always,
    // the other two only with a key chosen.
    std::vector<QString> choices{QStringLiteral("Create a &New Key..."), QStringLiteral("C&hoose a Key File...")};
    const QString shownProduct = m_session.shownProduct();
    // The field starts with the product the signatures name now; its length is limited to
    // VL_CHAR_MAX.
    ChoiceField product{QStringLiteral("&Product:"), shownProduct, VL_CHAR_MAX};
    std::vector<ChoiceDetail> details;
    if (m_session.isChosen()) {
        choices.push_back(QStringLiteral("&Set the Product"));
        choices.push_back(QStringLiteral("Stop &Using the Key"));
        // enterChoice points at Set the Product only when that answer exists.
        product.enterChoice = kSetProduct;
        // To be built into the protected program, so it is shown whole, to be copied.
        details = {{QStringLiteral("Key &ID:"), m_session.keyId(), false},
                   {QStringLiteral("Public &key:"), m_session.publicKey(), true}};
    }
    const auto choice = m_dialogs.askChoice(
        {kTitle,
         current + QStringLiteral("\n\nA License File signed with an issuer key cannot be changed by anyone who only "
                                  "knows its password: a protected program holding the key's public key refuses a "
                                  "License File changed without the key."),
         choices, &product, details});
    // An empty answer changes nothing.
    if (!choice)
        return;
    // Stopping needs no valid product, so it is handled before the product check.
    if (*choice == kStopUsing) {
        stopUsing();
        return;
    }
    // Refused before anything is made: the library would refuse it at the first signature.
    std::string problem;
    // The product is checked as local 8-bit text, the form in which it is stored and signed, and
    // problem receives the reason for a refusal.
    if (!textValue(product.text.toLocal8Bit().toStdString(), problem)) {
        m_dialogs.showMessage(
            QStringLiteral("The product \"%1\" was not taken: %2.").arg(product.text, QString::fromStdString(problem)));
        return;
    }
    // Only a product that differs from the shown one counts as typed. An untouched field keeps the
    // current choice, and Set the Product then does nothing.
    const bool typed = product.text != shownProduct;
    if (*choice == kCreateKey)
        createKey(licenseOpen, product.text);
    else if (*choice == kChooseKey)
        chooseKey(licenseOpen, typed ? std::optional(product.text) : std::nullopt);
    else if (typed)
        setProduct(product.text);
}

// Asks for a new file name and a new passphrase, creates the key in the background, then makes it
// the chosen key.
void IssuerKeyCommand::createKey(bool licenseOpen, const QString &product)
{
    m_keyDialog.title = QStringLiteral("New Issuer Key File");
    // A cancelled save dialog or an empty name ends the command before any passphrase is asked.
    if (!m_dialogs.executeSave(m_keyDialog) || m_keyDialog.fileName.isEmpty())
        return;
    const QString fileName = withKeyExtension(m_keyDialog.fileName);
    const QString shownName = QDir::toNativeSeparators(fileName);
    // An existing file is refused rather than overwritten, and the message gives the library's own
    // wording for that case.
    if (QFileInfo::exists(fileName)) {
        m_dialogs.showMessage(
            QStringLiteral("The issuer key \"%1\" was not created: %2.").arg(shownName, libraryReason(VL_ERR_EXISTS)));
        return;
    }
    auto answer = m_dialogs.askNewPassword(
        newKeyPassphraseRequest(QStringLiteral("Passphrase of the New Issuer Key"), shownName));
    if (!answer)
        return;

    // These are filled inside the background work, which captures them by reference, and are read
    // after it returns.
    std::string publicKey;
    LicenseOutcome created;
    IssuerKey key;
    {
        const PassphraseBytes passphrase(answer->password);
        const std::string encodedName = QFile::encodeName(fileName).toStdString();
        const std::string productName = product.toLocal8Bit().toStdString();
        created = BackgroundWork::run(QStringLiteral("Creating the issuer key..."), [&] {
            const LicenseOutcome made =
                IssuerKey::create(encodedName, passphrase.data(), answer->strength, publicKey, productName);
            // Opened while the passphrase is at hand, for the open file's signed changes. Should that
            // fail, the key is opened when a change is signed, as for a file opened later.
            if (made.ok() && licenseOpen)
                key.open(encodedName, passphrase.data());
            return made;
        });
    }
    if (!created.ok()) {
        m_dialogs.showMessage(
            QStringLiteral("The issuer key \"%1\" was not created: %2.").arg(shownName, libraryReason(created.code)));
        return;
    }
    // key is passed on even when it was not opened; licenseOpen decides whether the session keeps
    // it.
    m_session.choose(fileName, QString::fromStdString(publicKey), std::move(key), licenseOpen);
    m_session.setProduct({}); // the key file names it
    m_dialogs.showSelectableMessage(
        QStringLiteral("The issuer key %1 was created in \"%2\" and is now chosen.\n\nIts public key, to build into "
                       "the protected program:\n%3\n\nKeep the key file and its passphrase safe: whoever has both "
                       "can issue licenses.")
            .arg(m_session.keyId(), shownName, QString::fromStdString(publicKey)));
}

// Opens an existing key file with its passphrase to learn its public key, then makes it the chosen
// key.
void IssuerKeyCommand::chooseKey(bool licenseOpen, const std::optional<QString> &product)
{
    m_keyDialog.title = QStringLiteral("Choose Issuer Key File");
    if (!m_dialogs.executeOpen(m_keyDialog) || m_keyDialog.fileName.isEmpty())
        return;
    // No suffix is added here: an existing file is chosen by its exact name.
    const QString fileName = m_keyDialog.fileName;
    const QString shownName = QDir::toNativeSeparators(fileName);
    // Found out before a passphrase is typed for nothing.
    if (!QFileInfo::exists(fileName)) {
        m_dialogs.showMessage(
            QStringLiteral("The issuer key \"%1\" was not chosen: the file does not exist.").arg(shownName));
        return;
    }
    IssuerKey key;
    // A wrong passphrase is asked for again inside openWithPassphrase; an empty result means it
    // was cancelled, and nothing is said.
    const auto opened =
        openWithPassphrase(m_dialogs, key, fileName, QStringLiteral("Passphrase of \"%1\"").arg(shownName));
    if (!opened)
        return;
    if (!opened->ok()) {
        m_dialogs.showMessage(
            QStringLiteral("The issuer key \"%1\" was not chosen: %2.").arg(shownName, libraryReason(opened->code)));
        return;
    }
    // The open key goes on serving the open file, so its passphrase is not asked again.
    const QString publicKey = QString::fromStdString(key.publicKey());
    m_session.choose(fileName, publicKey, std::move(key), licenseOpen);
    // When no product was typed, the setting is cleared, so the new key file's own default is
    // shown from then on.
    m_session.setProduct(product.value_or(QString()));
    m_dialogs.showMessage(QStringLiteral("The issuer key %1 is now chosen.").arg(m_session.keyId()));
}

// Stores the product, then reads back shownProduct for the message. A product equal to the key
// file's default, which setProduct forgets, is therefore still reported by name.
void IssuerKeyCommand::setProduct(const QString &product)
{
    m_session.setProduct(product);
    const QString named = m_session.shownProduct();
    m_dialogs.showMessage(
        named.isEmpty()
            ? QStringLiteral("Signatures by the issuer key %1 name no product of their own from now on: a license "
                             "keeps the product its signature names.")
                  .arg(m_session.keyId())
            : QStringLiteral("Signatures by the issuer key %1 name the product \"%2\" from now on.")
                  .arg(m_session.keyId(), named));
}

// The ID is taken first because stopUsing removes the public key it is derived from.
void IssuerKeyCommand::stopUsing()
{
    const QString keyId = m_session.keyId();
    m_session.stopUsing();
    m_dialogs.showMessage(QStringLiteral("The issuer key %1 is no longer used. Signed License Files can only be read, "
                                         "and only the fields the protected program updates can be changed, until a "
                                         "key is chosen again under Tools > Issuer Key...")
                              .arg(keyId));
}
