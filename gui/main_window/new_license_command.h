#pragma once

#include "gui/kit/dialogs.h"
#include "license_model/license_session.h"

#include <QString>

#include <cstdint>
#include <optional>

class IssuerKeySession;
struct SignatureStatus;

// File > New License File... and File > New License from This One...: asks for the new file's name
// and password, then creates and opens the file through the license library. A copy takes every
// value of the open license file, written in one transaction, and the authorized computer IDs only
// when the user asks for them; the open file is only read. A copy may also take the open file's
// password and key when the user asks for it: then no key is derived and the file is written in
// one save. Nothing is replaced and nothing half-made is left behind: a failed copy removes the
// file it created, or, sharing the key, never made one. With an issuer key chosen, signing starts
// ticked; an unsigned copy of a signed license is made only after the user confirms it.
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
        bool signingOffered = false; // the dialog offered to sign with the chosen key
    };

    // The name, then the password (offering to sign with the chosen key when offerSigning);
    // std::nullopt when cancelled or refused (the reason shown).
    std::optional<Request> askNameAndPassword(const QString &title, bool offerCopyIds, bool offerSamePassword,
                                              bool offerSigning);
    std::optional<QString> askFileName(const QString &title);
    // The password is wiped once it is used.
    static LicenseOutcome createOpen(Request &request, LicenseSession &license);
    void refuse(const QString &fileName, int32_t result);
    // Says that the file was not created, after the user gave it up.
    void givenUp(const QString &fileName);
    // The user's word on an unsigned copy of the signed license source: true to go on, with the
    // request then signed if the user chose so; false when given up (said).
    bool confirmUnsigned(Request &request, const SignatureStatus &source);
    // Opens the key of a file to be signed; false when it could not be had (the file given up, said).
    bool openKey(const Request &request);
    // Who signs a file to be signed (true with signer null for one that is not). False, the file
    // given up and the reason shown, when the key cannot serve it.
    bool signerFor(const Request &request, LicenseSession &license, const Signer *&signer);

    Dialogs &m_dialogs;
    FileDialog m_saveDialog; // keeps the name confirmed last, where the next run starts
    IssuerKeySession *m_issuerKey = nullptr;
};
