#pragma once

#include "platform/dialogs.h"

class LicenseSession;

#include <QString>

#include <cstdint>

// File > Change Password...: asks for a new password of the open license file and has the library
// write the file again under it. The old password opens the file until the library says it is done.
class ChangePasswordCommand {
public:
    explicit ChangePasswordCommand(Dialogs &dialogs);

    // license is the open license file.
    void run(LicenseSession &license, const QString &fileName);

private:
    Dialogs &m_dialogs;
};
