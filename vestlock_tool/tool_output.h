#pragma once

#include <cstdint>
#include <string>

// How the tool reports: its exit statuses, its messages on standard error, its output, and the
// library's refusals in words.

inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;

// Prints "vestlock: MESSAGE" on standard error; returns status.
int fail(const std::string &message, int status = exitFailure);

// Why the library refused file, in words, with the file's name first. A file that cannot be opened
// is looked at again to say why: it does not exist, it is a folder, or the system's reason.
std::string fileProblem(const std::string &file, int32_t code);

// The same for a file being made: a save that fails there has no old version to keep.
std::string creationProblem(const std::string &file, int32_t code);
// The same for an issuer key file being made, with what is wrong with its folder where that is why.
std::string keyCreationProblem(const std::string &file, int32_t code);

// Writes text to standard output; a failure to write is an error of its own.
int print(const std::string &text, int failStatus = exitFailure);

// A name as an error message shows it: control characters as \xHH, so a name cannot break the
// message's line or move the cursor.
std::string escapedName(const std::string &name);
// The same, a long name shortened in the middle, for names that come from a table: one bad row
// cannot flood the terminal.
std::string shownName(const std::string &name);

// From here on the process holds a password: no core file may keep it, and no other process of
// the same user may read it out of this one's memory.
void protectSecrets();
