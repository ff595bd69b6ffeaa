#pragma once

#include "gui/kit/dialogs.h"
#include "gui/kit/secret_text.h"
#include "license_model/license_session.h"

#include <QString>

#include <cstdint>
#include <optional>

// The issuer key the window signs licenses with. The key file's path and its public key text are
// remembered in the program's settings, so signatures can be checked without the passphrase; the
// passphrase is never stored. Beside them is the product the window's signatures name, when the
// issuer chose one other than the key file's default. The secret key is opened when the key is chosen or created with a
// license file open, or else when a change must be signed, and then stays open, in the library's
// guarded memory, until the license file it serves is closed or another key is chosen: its
// passphrase is asked once per file.
class IssuerKeySession {
public:
    explicit IssuerKeySession(Dialogs &dialogs);
    IssuerKeySession(const IssuerKeySession &) = delete;
    IssuerKeySession &operator=(const IssuerKeySession &) = delete;

    bool isChosen() const { return !publicKey().isEmpty(); }
    QString keyFile() const;
    QString publicKey() const; // empty when no key is chosen
    QString keyId() const;     // the ID inside the public key text, "3F2A-91C0"

    // The product the issuer chose for the signatures; empty: the one the license's signature by the
    // key names, otherwise the key file's default.
    QString product() const;
    // Empty, or the key file's own default, forgets the choice.
    void setProduct(const QString &product);
    // The product the chosen key file names by default, read without the passphrase; empty when it
    // names none, no key is chosen or the file cannot tell (a key file of the 1.2 library).
    QString keyFileProduct() const;
    // What the signatures name as the window tells it: the product chosen, else the key file's.
    QString shownProduct() const;

    // Remembers a key from now on; a key opened before is closed. opened, unless closed, is this key
    // just opened with its passphrase: with servesOpenFile it serves the license file open now, so
    // that its signed changes ask for the passphrase no more; otherwise it is closed at once.
    void choose(const QString &keyFile, const QString &publicKey, IssuerKey opened = {}, bool servesOpenFile = false);

    // Forgets the key: it is closed and its file, public key and product leave the settings.
    void stopUsing();

    // Whether the key can be opened without its file being looked for in vain: it is open, or its
    // file exists. When it does not, says so, naming the file.
    bool keyFileFound();

    // Opens the key, asking for its passphrase unless it is open already, and again after a wrong
    // one. False when no key is chosen, its file does not exist, the passphrase was cancelled or
    // the key could not be opened (the reason shown but for a cancel).
    bool open();

    // Who signs with the key, naming the product chosen, opening it as open does; nullptr when open
    // fails.
    const Signer *signer();

    // The license file the key was opened for is closed or replaced: the key is closed and wiped,
    // unless it was opened for the file that takes its place (a new license signed with it).
    void licenseReplaced(bool keyServesNext = false);

private:
    bool openKey();

    Dialogs &m_dialogs;
    IssuerKey m_key;
    Signer m_signer{m_key};
};

// Asks for the passphrase of keyFile with the prompt's text and opens key with it; a wrong
// passphrase is asked for again, the prompt then saying it was wrong. The library's result of the
// last try (VL_ERR_KEY_PASSPHRASE never), or std::nullopt when the passphrase was cancelled.
std::optional<LicenseOutcome> openWithPassphrase(Dialogs &dialogs, IssuerKey &key, const QString &keyFile,
                                                 const QString &prompt);

// A key file's passphrase as the library takes it (UTF-8), in guarded memory that is wiped when
// it goes. The QString it is taken from is wiped (with every copy that shares its characters) and
// emptied at once; the dialog it was typed into wipes its own.
class PassphraseBytes : public SecretBytes {
public:
    explicit PassphraseBytes(QString &passphrase) : SecretBytes(passphrase, Encoding::Utf8) {}
};
