/*
 * Keeps the chosen issuer key's file, its public key and an optional product in the program
 * settings, and holds the opened secret key in m_key. Every getter reads the settings afresh, so
 * isChosen, keyId and product follow a change at once. signer opens the key on demand through
 * openKey and openWithPassphrase, which check that the file still holds the remembered public key.
 * choose, stopUsing and licenseReplaced decide when the open key is closed.
 */
#include "gui/main_window/issuer_key_session.h"

#include "gui/kit/background_work.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/program_settings.h"
#include "license_model/signature_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kKeyFileSetting = QStringLiteral("IssuerKey/File");
const QString kPublicKeySetting = QStringLiteral("IssuerKey/PublicKey");
const QString kProductSetting = QStringLiteral("IssuerKey/Product");

} // namespace

IssuerKeySession::IssuerKeySession(Dialogs &dialogs) : m_dialogs(dialogs) {}

QString IssuerKeySession::keyFile() const
{
    return programSettings().value(kKeyFileSetting).toString();
}

QString IssuerKeySession::publicKey() const
{
    return programSettings().value(kPublicKeySetting).toString();
}

// The ID is derived from the remembered public key text, so it needs neither the key file nor its
// passphrase.
QString IssuerKeySession::keyId() const
{
    return QString::fromStdString(keyIdOf(publicKey().toStdString()));
}

QString IssuerKeySession::product() const
{
    return programSettings().value(kProductSetting).toString();
}

void IssuerKeySession::setProduct(const QString &product)
{
    QSettings settings = programSettings();
    // Only a product that differs from the key file's is stored, so a product equal to the default
    // leaves the setting empty and the default shows through.
    if (product.isEmpty() || product == keyFileProduct())
        settings.remove(kProductSetting);
    else
        settings.setValue(kProductSetting, product);
}

QString IssuerKeySession::keyFileProduct() const
{
    if (!isChosen())
        return {};
    std::string publicKey, id, product;
    // A file that cannot be read, or that now holds a different public key than the one
    // remembered, names no product.
    if (!IssuerKey::readPublic(QFile::encodeName(keyFile()).toStdString(), publicKey, id, product).ok() ||
        QString::fromStdString(publicKey) != this->publicKey())
        return {};
    return QString::fromLocal8Bit(product);
}

QString IssuerKeySession::shownProduct() const
{
    const QString chosen = product();
    return chosen.isEmpty() ? keyFileProduct() : chosen;
}

void IssuerKeySession::choose(const QString &keyFile, const QString &publicKey, IssuerKey opened, bool servesOpenFile)
{
    // Closed first, so a key opened for the earlier choice never signs for the new one.
    m_key.close();
    QSettings settings = programSettings();
    settings.setValue(kKeyFileSetting, keyFile);
    settings.setValue(kPublicKeySetting, publicKey);
    if (servesOpenFile)
        m_key = std::move(opened);
}

bool IssuerKeySession::keyFileFound()
{
    // An open key needs no file, so signing goes on even if the file is moved after the key was
    // opened.
    if (m_key.isOpen() || QFileInfo::exists(keyFile()))
        return true;
    m_dialogs.showMessage(
        QStringLiteral("The issuer key file \"%1\" does not exist. Choose the key again under Tools > Issuer Key...")
            .arg(QDir::toNativeSeparators(keyFile())));
    return false;
}

bool IssuerKeySession::openKey()
{
    if (!keyFileFound())
        return false;
    const auto opened = openWithPassphrase(
        m_dialogs, m_key, keyFile(),
        QStringLiteral("Passphrase of the issuer key %1 (%2)").arg(keyId(), QDir::toNativeSeparators(keyFile())));
    if (!opened)
        return false;
    if (!opened->ok()) {
        m_dialogs.showMessage(QStringLiteral("The issuer key \"%1\" could not be opened: %2.")
                                  .arg(QDir::toNativeSeparators(keyFile()), libraryReason(opened->code)));
        return false;
    }
    // A file replaced by another key must not sign in the chosen key's name, so the key is closed
    // again and the choice stands unchanged.
    if (QString::fromStdString(m_key.publicKey()) != publicKey()) {
        m_key.close();
        m_dialogs.showMessage(QStringLiteral("The file \"%1\" no longer holds the issuer key %2. Choose the key again "
                                             "under Tools > Issuer Key...")
                                  .arg(QDir::toNativeSeparators(keyFile()), keyId()));
        return false;
    }
    return true;
}

bool IssuerKeySession::open()
{
    if (!isChosen())
        return false;
    return m_key.isOpen() || openKey();
}

const Signer *IssuerKeySession::signer()
{
    if (!open())
        return nullptr;
    // The product is taken again on each call, so a product set after the key was opened is named
    // by the next signature.
    m_signer.product = product().toLocal8Bit().toStdString();
    return &m_signer;
}

void IssuerKeySession::stopUsing()
{
    m_key.close();
    QSettings settings = programSettings();
    for (const QString &setting : {kKeyFileSetting, kPublicKeySetting, kProductSetting})
        settings.remove(setting);
}

void IssuerKeySession::licenseReplaced(bool keyServesNext)
{
    // With keyServesNext the open key stays for the next file, whose passphrase is then not asked.
    if (!keyServesNext)
        m_key.close();
}

std::optional<LicenseOutcome> openWithPassphrase(Dialogs &dialogs, IssuerKey &key, const QString &keyFile,
                                                 const QString &prompt)
{
    QString label = prompt;
    for (;;) {
        auto passphrase = dialogs.inputQuery({QStringLiteral("Issuer Key Passphrase"), label, QString(), 255, true});
        if (!passphrase)
            return std::nullopt;
        LicenseOutcome opened;
        {
            const PassphraseBytes bytes(*passphrase);
            const std::string encodedName = QFile::encodeName(keyFile).toStdString();
            opened = BackgroundWork::run(QStringLiteral("Opening the issuer key..."),
                                         [&] { return key.open(encodedName, bytes.data()); });
        }
        // Only a wrong passphrase loops; any other result, success or failure, goes back to the
        // caller.
        if (opened.code != VL_ERR_KEY_PASSPHRASE)
            return opened;
        // label is rebuilt from prompt each time, so repeated wrong tries show the warning once,
        // not piled up.
        label =
            QStringLiteral("The passphrase was wrong, or the key file was altered. Please type it again.\n\n") + prompt;
    }
}
