/*
 * Opens the settings under one fixed organisation and application name.
 */
#include "gui/kit/program_settings.h"

QSettings programSettings()
{
    return QSettings(QStringLiteral("Quillmark"), QStringLiteral("Quillmark"));
}
