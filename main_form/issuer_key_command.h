#pragma once

#include "main_form/issuer_key_session.h"
#include "platform/dialogs.h"

// Tools > Issuer Key...: creates a new issuer key file or chooses an existing one, which the window
// then remembers and signs with. Choosing a file asks for its passphrase once, to read its public key.
class IssuerKeyCommand {
public:
    IssuerKeyCommand(Dialogs &dialogs, IssuerKeySession &session);

    void run();

private:
    void createKey();
    void chooseKey();

    Dialogs &m_dialogs;
    IssuerKeySession &m_session;
    FileDialog m_keyDialog; // starts where the last key file was chosen
};
