/*
 * Runs the change-password action: it asks the dialogs for a new password for the named file,
 * passes that password and the chosen strength to vl_lfrekey while a busy cursor shows, and
 * reports one of three outcomes.
 */
#include "main_form/change_password_command.h"

#include "license_library/license_library.h"
#include "main_form/new_password_request.h"
#include "platform/busy_cursor.h"

#include <QDir>

ChangePasswordCommand::ChangePasswordCommand(Dialogs &dialogs) : m_dialogs(dialogs) {}

void ChangePasswordCommand::run(int32_t handle, const QString &fileName)
{
    const auto answer = m_dialogs.askNewPassword(
        newPasswordRequest(QStringLiteral("Change Password"), QDir::toNativeSeparators(fileName), false));
    // A cancelled dialog changes nothing and shows no message.
    if (!answer)
        return;

    int32_t result = VL_OK;
    {
        // The busy cursor lives only in this block, so it is gone before any message box appears.
        const BusyCursor busy;
        result = vl_lfrekey(handle, answer->password.toLocal8Bit().constData(), answer->strength);
    }
    // Any code other than VL_OK and VL_ERR_NOT_DURABLE counts as a failure that keeps the old
    // password.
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
