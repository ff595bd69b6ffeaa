#pragma once

#include "platform/dialogs.h"

#include <QString>

#include <cstdint>

// The issuer key the window signs licenses with. The key file's path and its public key text are
// remembered in the program's settings, so signatures can be checked without the passphrase; the
// passphrase is never stored. The secret key is opened when the key is chosen or created with a
// license file open, or else when a change must be signed, and then stays open, in the library's
// guarded memory, until the license file it serves is closed or another key is chosen: its
// passphrase is asked once per file.
class IssuerKeySession {
public:
    explicit IssuerKeySession(Dialogs &dialogs);
    ~IssuerKeySession();
    IssuerKeySession(const IssuerKeySession &) = delete;
    IssuerKeySession &operator=(const IssuerKeySession &) = delete;

    bool isChosen() const { return !publicKey().isEmpty(); }
    QString keyFile() const;
    QString publicKey() const; // empty when no key is chosen
    QString keyId() const;     // the ID inside the public key text, "3F2A-91C0"

    // Remembers a key from now on; a key opened before is closed. key, unless 0, is this key just
    // opened with its passphrase, handed over to the session: it serves the license file open on
    // license, so that its signed changes ask for the passphrase no more, and without a file open
    // (license 0) it is closed at once.
    void choose(const QString &keyFile, const QString &publicKey, int32_t key = 0, int32_t license = 0);

    // Opens the key, asking for its passphrase unless it is open already. False when no key is
    // chosen, the passphrase was cancelled or the key could not be opened (the reason shown).
    bool open();

    // Makes every save of the license handle sign with the key, asking for the passphrase unless the
    // key is open already. False when no key is chosen, the passphrase was cancelled, or the key
    // could not be opened or attached (the reason shown).
    bool attachTo(int32_t license);

    // The license file the key was opened for is closed or replaced by license (0 for none): the
    // key is closed and wiped unless it serves license.
    void keepOnlyFor(int32_t license);

private:
    bool openKey();
    void closeKey();

    Dialogs &m_dialogs;
    int32_t m_key = 0;       // open key handle, 0 when closed
    int32_t m_license = 0;   // the license handle the open key serves, 0 while it serves none yet
    bool m_attached = false; // the key is attached to m_license: its saves sign
};

// A key file's passphrase as the library takes it (UTF-8), in guarded memory that is wiped when
// it goes. The QString it is taken from is wiped and emptied at once; the text buffers of the
// dialog it was typed into are Qt's own.
class PassphraseBytes {
public:
    explicit PassphraseBytes(QString &passphrase);
    ~PassphraseBytes();
    PassphraseBytes(const PassphraseBytes &) = delete;
    PassphraseBytes &operator=(const PassphraseBytes &) = delete;
    // nullptr when no memory could be had, which the library refuses as an argument
    const char *data() const { return m_bytes; }

private:
    char *m_bytes = nullptr;
};
