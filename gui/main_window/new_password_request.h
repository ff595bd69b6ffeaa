#pragma once

#include "gui/kit/dialogs.h"

// The new-password dialog as New License File, New License from This One and Change Password show
// it: the key strengths a person may choose, the library's default preselected.
NewPasswordRequest newPasswordRequest(const QString &title, const QString &fileName, bool offerCopyIds,
                                      bool offerSamePassword = false);

// The same dialog for the passphrase of a new issuer key file: the strengths of a license and the
// stronger one meant for key files, and the library's shortest passphrase.
NewPasswordRequest newKeyPassphraseRequest(const QString &title, const QString &fileName);
