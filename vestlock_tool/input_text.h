#pragma once

#include "license_model/secret_buffer.h"

#include <cstddef>
#include <string>

// The most the tool reads of a changes file (apply, issue --template) and of a CSV table. More is
// refused as soon as it is seen, so an endless input (/dev/zero) ends with an error, not with all
// of memory.
inline constexpr std::size_t kChangesLimit = 1024 * 1024;
inline constexpr std::size_t kTableLimit = 64 * 1024 * 1024;

// A system error as the tool words it: a missing file "does not exist", anything else the
// system's own reason ("Permission denied").
std::string fileErrorText(int error);

// Reads fd to its end, at most limit bytes; false with the reason in words on failure or when
// there is more.
bool readToEnd(int fd, std::string &text, std::string &error, std::size_t limit);

// Reads a whole file the same way.
bool readWholeFile(const std::string &path, std::string &text, std::string &error, std::size_t limit);

// Reads a whole file into guarded memory, for input that holds secrets (a table of passwords).
bool readWholeFile(const std::string &path, SecretBuffer &text, std::string &error, std::size_t limit);

// "larger than 1 MiB, the most the tool reads"
std::string tooLargeText(std::size_t limit);
