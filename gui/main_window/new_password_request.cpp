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

NewPasswordRequest newKeyPassphraseRequest(const QString &title, const QString &fileName)
{
    // A key file is opened a few times a day, not at every start of a program: it can afford the
    // strength a license cannot, which the library takes for key files only.
    NewPasswordRequest request = newPasswordRequest(title, fileName, false);
    request.strengths.push_back(
        {QStringLiteral("Sensitive (1 GiB, for a key opened a few times a day)"), VL_KDF_SENSITIVE});
    request.minimumLength = VL_KEY_PASSPHRASE_MIN;
    request.keyPassphrase = true;
    return request;
}
