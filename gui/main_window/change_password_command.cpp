/*
 * Runs the Change Password command. It asks for a new password and key strength, rekeys the open
 * license file as background work, and tells the user which of three outcomes happened: changed,
 * changed but not confirmed on disk, or not changed.
 */
#include "gui/main_window/change_password_command.h"

#include "gui/kit/background_work.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/secret_text.h"
#include "gui/main_window/new_password_request.h"

#include "license_model/license_session.h"

#include <QDir>

ChangePasswordCommand::ChangePasswordCommand(Dialogs &dialogs) : m_dialogs(dialogs) {}

void ChangePasswordCommand::run(LicenseSession &license, const QString &fileName)
{
    auto answer = m_dialogs.askNewPassword(
        newPasswordRequest(QStringLiteral("Change Password"), QDir::toNativeSeparators(fileName), false));
    // Cancel leaves the file as it was and shows no message.
    if (!answer)
        return;

    int32_t result = VL_OK;
    {
        const SecretBytes password(answer->password, SecretBytes::Encoding::Local8Bit);
        // A null data() means no guarded memory could be had; that is reported as VL_ERR_NO_MEMORY
        // without calling the library.
        result = password.data()
                     ? BackgroundWork::run(QStringLiteral("Changing the password..."),
                                           [&] { return license.rekey(password.view(), answer->strength).code; })
                     : VL_ERR_NO_MEMORY;
    }
    if (result == VL_OK)
        m_dialogs.showMessage(QStringLiteral("The password was changed. The License File now opens only with the "
                                             "new password."));
    else if (result == VL_ERR_NOT_DURABLE)
        // The file is under the new password, only its reaching the disk was not confirmed.
        m_dialogs.showMessage(QStringLiteral("The password was changed. Note: %1. Until the License File is "
                                             "saved again, a crash may bring back the old password.")
                                  .arg(libraryReason(result)));
    else
        m_dialogs.showMessage(QStringLiteral("The password was not changed: %1. The License File still opens with "
                                             "its old password.")
                                  .arg(libraryReason(result)));
}
