#pragma once

#include <QByteArray>
#include <QString>

// Writes bytes to a file, replacing what it held. The file is written under a temporary name and
// renamed into place, so a failure leaves no partial file. Raises AppError
// "Cannot create file \"<full path>\". <system reason>" when it cannot be written.
void writeTextFile(const QString &path, const QByteArray &bytes);

// Reads a whole file. Raises AppError "Cannot open file \"<full path>\". <system reason>".
QByteArray readTextFile(const QString &path);
