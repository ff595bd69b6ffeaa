#include "gui/kit/secret_text.h"

#include <sodium.h>

#include <QLineEdit>

#include <cstring>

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

SecretBytes::SecretBytes(QString &text, Encoding encoding)
{
    QByteArray converted = encoding == Encoding::Utf8 ? text.toUtf8() : text.toLocal8Bit();
    const auto size = static_cast<size_t>(converted.size());
    // Guarded memory needs the crypto library set up, which the first library call may not have done yet.
    if (sodium_init() >= 0)
        m_bytes = static_cast<char *>(sodium_malloc(size + 1));
    if (m_bytes) {
        std::memcpy(m_bytes, converted.constData(), size);
        m_bytes[size] = '\0';
        m_size = size;
    }
    sodium_memzero(converted.data(), size);
    wipeText(text);
}

SecretBytes::~SecretBytes()
{
    sodium_free(m_bytes); // wipes it
}
