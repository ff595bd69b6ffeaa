#pragma once

#include <QString>

// A folder of this user's alone, for working files the program cannot keep beside itself:
// "$XDG_RUNTIME_DIR/quillmark", or "<temp folder>/quillmark-<uid>" when XDG_RUNTIME_DIR is unset or
// not an absolute path. Made with mode 0700 when missing. An existing one is used only when it is a
// real folder (no symbolic link) owned by this user that nobody else may enter; otherwise AppError
// "Cannot use folder \"<path>\". <reason>". Returned with a trailing separator.
QString privateFolder();

// The same folder's path, with a trailing separator, without making or checking it.
QString privateFolderPath();
