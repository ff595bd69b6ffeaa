#pragma once

#include "gui/kit/dialogs.h"
#include "gui/main_window/issuer_key_session.h"

// Tools > Issuer Key...: creates a new issuer key file or chooses an existing one, which the window
// then remembers and signs with. Choosing a file asks for its passphrase, to read its public key.
// The passphrase given either way opens the key for the license file open then, so that signing
// its changes does not ask for it again.
class IssuerKeyCommand {
public:
    IssuerKeyCommand(Dialogs &dialogs, IssuerKeySession &session);

    // licenseOpen: a license file is open, which a key opened now goes on serving.
    void run(bool licenseOpen);

private:
    void createKey(bool licenseOpen);
    void chooseKey(bool licenseOpen);

    Dialogs &m_dialogs;
    IssuerKeySession &m_session;
    FileDialog m_keyDialog; // starts where the last key file was chosen
};
