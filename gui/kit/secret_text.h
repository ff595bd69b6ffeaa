#pragma once

#include <QString>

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
