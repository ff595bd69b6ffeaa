#pragma once

#include <QString>

#include <stdexcept>

// An error of user input or of a file operation. It ends the command that raised it; the central
// error handler shows its message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message);

    QString message() const { return m_message; }

private:
    QString m_message;
};
