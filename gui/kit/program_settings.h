#pragma once

#include <QSettings>

// The program's settings store (the default password, the recent files).
QSettings programSettings();
