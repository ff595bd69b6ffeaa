#pragma once

#include "license_model/secret_buffer.h"

enum class PasswordStatus {
    Ok,
    NoInput,    // the input ended before a single byte
    TooLong,    // the line does not fit a SecretBuffer
    NulByte,    // the line holds a NUL byte, which would end the password early for the library
    NoTerminal, // there is no controlling terminal to ask on
    Failed,     // reading failed
};

// Reads one line from fd into secret, without its '\n'; the input may also end without one.
// Reads byte by byte so nothing past the line is consumed and no stdio buffer keeps a copy.
PasswordStatus readPasswordLine(int fd, SecretBuffer &secret);

// Shows prompt on the controlling terminal and reads one line there with echo off. The terminal's
// settings come back afterwards, also when the process is ended by a signal while it waits.
PasswordStatus askPassword(const char *prompt, SecretBuffer &secret);
