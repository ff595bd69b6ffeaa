#include "gui/main_window/new_password_request.h"

#include <vestlock.h>

NewPasswordRequest newPasswordRequest(const QString &title, const QString &fileName, bool offerCopyIds,
                                      bool offerSamePassword)
{
    // VL_KDF_MIN is left out: it is weak, meant for tests only.
    return {title,
            fileName,
            {{QStringLiteral("Interactive (64 MiB, the default)"), VL_KDF_INTERACTIVE},
             {QStringLiteral("Moderate (256 MiB, slower to open)"), VL_KDF_MODERATE}},
            VL_KDF_INTERACTIVE,
            offerCopyIds,
            offerSamePassword,
            {}};
}
