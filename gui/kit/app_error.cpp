/*
 * Keeps the message as a QString for message() and as UTF-8 for what().
 */
#include "gui/kit/app_error.h"

AppError::AppError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
