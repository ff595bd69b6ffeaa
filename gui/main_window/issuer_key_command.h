#pragma once

#include "gui/kit/dialogs.h"
#include "gui/main_window/issuer_key_session.h"

#include <optional>

// Tools > Issuer Key...: creates a new issuer key file or chooses an existing one, which the window
// then remembers and signs with. Choosing a file asks for its passphrase, to read its public key.
// The passphrase given either way opens the key for the license file open then, so that signing
// its changes does not ask for it again.
// The same box sets the product the signatures name, shown as they name it now: a new key file
// names the product typed as its default; a key file chosen brings its own default unless another
// product was typed; with a key chosen, the product alone can be set. With a key chosen the box
// shows its ID and public key, to be copied, and offers to stop using the key.
class IssuerKeyCommand {
public:
    IssuerKeyCommand(Dialogs &dialogs, IssuerKeySession &session);

    // licenseOpen: a license file is open, which a key opened now goes on serving.
    void run(bool licenseOpen);

private:
    // product: the new key file's default product, empty for none.
    void createKey(bool licenseOpen, const QString &product);
    // product: the one typed in place of the key file's own, if any.
    void chooseKey(bool licenseOpen, const std::optional<QString> &product);
    void setProduct(const QString &product);
    void stopUsing();

    Dialogs &m_dialogs;
    IssuerKeySession &m_session;
    FileDialog m_keyDialog; // starts where the last key file was chosen
};
