#pragma once

#include "main_form/issuer_key_session.h"
#include "platform/dialogs.h"

// Tools > Issuer Key...: creates a new issuer key file or chooses an existing one, which the window
// then remembers and signs with. Choosing a file asks for its passphrase, to read its public key.
// The passphrase given either way opens the key for the license file open then, so that signing
// its changes does not ask for it again.
class IssuerKeyCommand {
public:
    IssuerKeyCommand(Dialogs &dialogs, IssuerKeySession &session);

    // openLicense: the handle of the open license file, 0 for none.
    void run(int32_t openLicense);

private:
    void createKey(int32_t openLicense);
    void chooseKey(int32_t openLicense);

    Dialogs &m_dialogs;
    IssuerKeySession &m_session;
    FileDialog m_keyDialog; // starts where the last key file was chosen
};
