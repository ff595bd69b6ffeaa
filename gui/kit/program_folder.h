#pragma once

#include <QString>

// The folder of the running executable, with a trailing separator.
QString programFolder();

// Whether folder lies in /usr, the system's read-only hierarchy where packages install programs.
// Symbolic links are resolved first, so /lib/... on a merged-/usr system counts as well. The program
// writes nothing there, not even when run by root.
bool isSystemFolder(const QString &folder);
