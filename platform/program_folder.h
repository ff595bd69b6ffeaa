#pragma once

#include <QString>

// The folder of the running executable, with a trailing separator.
QString programFolder();
