#pragma once

#include <QString>

#include <string_view>

class QLineEdit;

// Passwords and passphrases as Qt holds them: a QString shares its characters with its copies, so a
// wipe goes where they are stored.

// Overwrites text's characters with zeros where they are stored, so that every QString sharing them
// reads zeros from then on, and empties text. A read-only text (a literal) holds nothing typed: it is
// only emptied.
void wipeText(QString &text);

// Empties edit and wipes the text it held, as wipeText does. What Qt copied while the text was typed
// (a buffer it outgrew) is Qt's own and freed unwiped.
void wipeLineEdit(QLineEdit *edit);

// A password or passphrase as the library takes it, in guarded memory that is wiped when it goes.
// The QString it is taken from is wiped (with every copy that shares its characters) and emptied at
// once, and so is the conversion's own buffer.
class SecretBytes {
public:
    enum class Encoding { Utf8, Local8Bit };
    SecretBytes(QString &text, Encoding encoding);
    ~SecretBytes();
    SecretBytes(const SecretBytes &) = delete;
    SecretBytes &operator=(const SecretBytes &) = delete;
    // NUL-terminated; nullptr when no memory could be had, which the library refuses as an argument
    const char *data() const { return m_bytes; }
    std::string_view view() const { return {m_bytes ? m_bytes : "", m_size}; }

private:
    char *m_bytes = nullptr;
    size_t m_size = 0;
};
