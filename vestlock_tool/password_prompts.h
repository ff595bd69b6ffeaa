#pragma once

#include "secret_buffer.h"

#include <string>

// Reads a password from the next line of standard input, or asks for it on the terminal with
// prompt. Empty when it was read; otherwise what went wrong, in words for the user.
std::string readPassword(bool fromStdin, const char *prompt, SecretBuffer &password);

// A password for a new file or a new key: asked twice on the terminal ("New password: ", "Repeat
// the password: "), once from standard input; never empty.
std::string readNewPassword(bool fromStdin, SecretBuffer &password);
