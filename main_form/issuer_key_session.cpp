/*
 * Keeps the chosen issuer key's file path and public key in the program's settings, and manages
 * one open key handle together with the license handle it serves. choose replaces the remembered
 * key; open and attachTo open the key on demand through a passphrase prompt; keepOnlyFor and the
 * destructor close it. closeKey resets all three handle fields together, so m_attached is never
 * true while m_key is 0. Passphrases pass through PassphraseBytes, which copies them into
 * libsodium guarded memory and wipes the source text.
 */
#include "main_form/issuer_key_session.h"

#include "license_library/license_library.h"
#include "license_model/license_signature.h"
#include "platform/busy_cursor.h"
#include "platform/program_settings.h"

#include <sodium.h>

#include <cstring>

#include <QDir>
#include <QFile>

namespace {

// choose writes both settings together, and they are read again on every call, so a newly chosen
// key is seen at once by keyFile, publicKey, keyId and isChosen.
const QString kKeyFileSetting = QStringLiteral("IssuerKey/File");
const QString kPublicKeySetting = QStringLiteral("IssuerKey/PublicKey");

} // namespace

PassphraseBytes::PassphraseBytes(QString &passphrase)
{
    QByteArray utf8 = passphrase.toUtf8();
    // size counts the UTF-8 bytes without a terminator; one more byte is allocated for the NUL.
    const auto size = static_cast<size_t>(utf8.size());
    // Guarded memory needs the crypto library set up, which the first library call may not have done yet.
    if (sodium_init() >= 0)
        m_bytes = static_cast<char *>(sodium_malloc(size + 1));
    // When sodium_init or sodium_malloc fails, m_bytes stays nullptr and data() hands the library
    // nullptr.
    if (m_bytes) {
        std::memcpy(m_bytes, utf8.constData(), size);
        m_bytes[size] = '\0';
    }
    // The UTF-8 copy and the caller's QString are zeroed even when no guarded memory was obtained,
    // and the QString is then cleared, so the caller sees it empty afterwards.
    sodium_memzero(utf8.data(), size);
    sodium_memzero(passphrase.data(), static_cast<size_t>(passphrase.size()) * sizeof(QChar));
    passphrase.clear();
}

PassphraseBytes::~PassphraseBytes()
{
    sodium_free(m_bytes); // wipes it
}

IssuerKeySession::IssuerKeySession(Dialogs &dialogs) : m_dialogs(dialogs) {}

IssuerKeySession::~IssuerKeySession()
{
    closeKey();
}

QString IssuerKeySession::keyFile() const
{
    return programSettings().value(kKeyFileSetting).toString();
}

QString IssuerKeySession::publicKey() const
{
    return programSettings().value(kPublicKeySetting).toString();
}

QString IssuerKeySession::keyId() const
{
    return QString::fromStdString(keyIdOf(publicKey().toStdString()));
}

void IssuerKeySession::choose(const QString &keyFile, const QString &publicKey, int32_t key, int32_t license)
{
    // The license handle must not go on signing with the key opened before.
    if (m_attached)
        vl_keydetach(m_license);
    // closeKey also drops m_license and m_attached, so the new key starts out serving no license.
    closeKey();
    QSettings settings = programSettings();
    settings.setValue(kKeyFileSetting, keyFile);
    settings.setValue(kPublicKeySetting, publicKey);
    // Without a key handle only the settings change, and the session is left with no open key.
    if (key == 0)
        return;
    if (license == 0) {
        vl_keyclose(key);
        return;
    }
    // The handed-over key serves license but is not attached yet: m_attached stays false until
    // attachTo.
    m_key = key;
    m_license = license;
}

bool IssuerKeySession::openKey()
{
    auto passphrase = m_dialogs.inputQuery(
        {QStringLiteral("Issuer Key Passphrase"),
         QStringLiteral("Passphrase of the issuer key %1 (%2)").arg(keyId(), QDir::toNativeSeparators(keyFile())),
         QString(), 255, true});
    if (!passphrase)
        return false;
    // The passphrase QString is wiped here; only the guarded copy lives on, until this function
    // returns.
    const PassphraseBytes bytes(*passphrase);
    int32_t key = 0;
    int32_t result = VL_OK;
    {
        const BusyCursor busy;
        result = vl_keyopen(QFile::encodeName(keyFile()).constData(), bytes.data(), &key);
    }
    if (result != VL_OK) {
        m_dialogs.showMessage(QStringLiteral("The issuer key \"%1\" could not be opened: %2.")
                                  .arg(QDir::toNativeSeparators(keyFile()), libraryReason(result)));
        return false;
    }
    char opened[VL_PUBLIC_KEY_SIZE] = {};
    // The opened key's public key is compared with the remembered one, so a key file that was
    // replaced after it was chosen is closed and refused instead of signing.
    if (vl_keypublic(key, opened) != VL_OK || QString::fromLatin1(opened) != publicKey()) {
        vl_keyclose(key);
        m_dialogs.showMessage(QStringLiteral("The file \"%1\" no longer holds the issuer key %2. Choose the key again "
                                             "under Tools > Issuer Key...")
                                  .arg(QDir::toNativeSeparators(keyFile()), keyId()));
        return false;
    }
    m_key = key;
    return true;
}

bool IssuerKeySession::open()
{
    if (!isChosen())
        return false;
    // An open key is reused without asking again; only a closed key leads to a passphrase prompt.
    return m_key != 0 || openKey();
}

bool IssuerKeySession::attachTo(int32_t license)
{
    if (license == 0)
        return false;
    // The key is already attached to this very license, so there is nothing to open or attach and
    // no prompt.
    if (m_key != 0 && m_attached && m_license == license)
        return true;
    if (!open())
        return false;
    const int32_t result = vl_keyattach(license, m_key);
    if (result != VL_OK) {
        m_dialogs.showMessage(
            QStringLiteral("The issuer key could not be used for this License File: %1.").arg(libraryReason(result)));
        return false;
    }
    // The license it signed before (the open file, for a new license made from it) signs no more:
    // should the new one fail, the open file must not go on signing without the session knowing.
    if (m_attached && m_license != license)
        vl_keydetach(m_license);
    m_license = license;
    m_attached = true;
    return true;
}

void IssuerKeySession::keepOnlyFor(int32_t license)
{
    // For example, a key serving license 5 stays open for keepOnlyFor(5) but is closed for 0 or 7;
    // a key that is open but serves no license yet (m_license 0) is closed on any call.
    if (m_key != 0 && (license == 0 || m_license != license))
        closeKey();
}

void IssuerKeySession::closeKey()
{
    if (m_key != 0)
        vl_keyclose(m_key);
    m_key = 0;
    m_license = 0;
    m_attached = false;
}
