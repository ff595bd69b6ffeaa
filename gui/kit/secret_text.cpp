#include "gui/kit/secret_text.h"

#include <sodium.h>

#include <QLineEdit>

void wipeText(QString &text)
{
    auto &stored = text.data_ptr();
    // data() would copy characters that are shared before handing them out; the wipe is meant for
    // the shared ones.
    if (stored.isMutable() && stored.size > 0)
        sodium_memzero(stored.data(), static_cast<size_t>(stored.size) * sizeof(char16_t));
    text.clear();
}

void wipeLineEdit(QLineEdit *edit)
{
    QString held = edit->text(); // shares the edit's characters
    edit->setText(QString());
    wipeText(held);
}
