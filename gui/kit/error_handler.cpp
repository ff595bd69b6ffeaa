#include "gui/kit/error_handler.h"

#include "gui/kit/app_error.h"
#include "gui/kit/dialogs.h"

#include <exception>

void runGuarded(Dialogs &dialogs, const std::function<void()> &command)
{
    try {
        command();
    } catch (const AppError &error) {
        dialogs.showError(errorBoxText(error.message()));
    } catch (const std::exception &error) {
        // Last resort: anything else a command lets escape (a failed allocation, a library
        // surprise) is shown like our own errors instead of ending the program.
        dialogs.showError(errorBoxText(QString::fromLocal8Bit(error.what())));
    }
}

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}
