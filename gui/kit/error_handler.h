#pragma once

#include <QString>

#include <functional>

class Dialogs;

// The central error handler. Every command handler runs through it: an error raised by the
// command ends the command and is shown in the error box; the program goes on.
void runGuarded(Dialogs &dialogs, const std::function<void()> &command);

// The text the error box shows: a full stop is added when the last character's code is above
// that of '.', so "... value" gains one and "... (-1)" does not.
QString errorBoxText(const QString &message);
