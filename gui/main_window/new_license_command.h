#pragma once

#include "gui/kit/dialogs.h"
#include "license_model/license_session.h"

class IssuerKeySession;

#include <QString>

#include <cstdint>
#include <optional>

// File > New License File... and File > New License from This One...: asks for the new file's name
// and password, then creates and opens the file through the license library. A copy takes every
// value of the open license file, written in one transaction, and the authorized computer IDs only
// when the user asks for them; the open file is only read. A copy may also take the open file's
// password and key when the user asks for it: then no key is derived and the file is written in
// one save. Nothing is replaced and nothing half-made is left behind: a failed copy removes the
// file it created, or, sharing the key, never made one.
class NewLicenseCommand {
public:
    struct Created {
        LicenseSession license; // open on the new file
        QString fileName;
        bool signedWithKey = false; // the issuer key, opened for it, may go on serving it
    };

    NewLicenseCommand(Dialogs &dialogs, const QString &fileFilter);

    // Offers to sign new files with the session's key while one is chosen.
    void setIssuerKey(IssuerKeySession *session) { m_issuerKey = session; }

    // A new file with empty values; std::nullopt when cancelled or refused (the reason shown).
    std::optional<Created> createBlank();
    // A new file with the values of the open license file source.
    std::optional<Created> createFrom(const LicenseSession &source);

private:
    struct Request {
        QString fileName;
        NewPasswordAnswer answer;
    };

    // The name, then the password (offering to sign with the chosen key when offerSigning);
    // std::nullopt when cancelled or refused (the reason shown).
    std::optional<Request> askNameAndPassword(const QString &title, bool offerCopyIds, bool offerSamePassword,
                                              bool offerSigning);
    std::optional<QString> askFileName(const QString &title);
    // The password is wiped once it is used.
    static LicenseOutcome createOpen(Request &request, LicenseSession &license);
    void refuse(const QString &fileName, int32_t result);
    bool openKey(const Request &request);
    // Who signs a file to be signed (true with signer null for one that is not). False, the file
    // given up and the reason shown, when the key cannot serve it.
    bool signerFor(const Request &request, LicenseSession &license, const Signer *&signer);

    Dialogs &m_dialogs;
    FileDialog m_saveDialog; // keeps the name confirmed last, where the next run starts
    IssuerKeySession *m_issuerKey = nullptr;
};
