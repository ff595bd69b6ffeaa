/*
 * Turns the library's refusal codes and the tool's own failures into single-line messages on
 * standard error, and writes normal output to standard output. Every file name in a message goes
 * through escapedName first. creationProblem and keyCreationProblem try their narrowest wording
 * first and fall back to broader text. keyCreationProblem falls back from what is wrong with the
 * target's folder, to the save-failure wording, to the library's own words. A failed write or
 * flush of output is reported as an error with the caller's status.
 */
#include "tool_output.h"

#include "input_text.h"
#include "license_model/license_session.h"

#include <cerrno>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/stat.h>

int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "vestlock: %s\n", message.c_str());
    return status;
}

std::string fileProblem(const std::string &file, int32_t code)
{
    std::string why = openFailureWords(file, code);
    // Without this, whoever holds the key would not learn how to make the change.
    if (code == VL_ERR_ISSUER_FIELD)
        why += "; sign the change with --sign KEYFILE";
    if (code == VL_ERR_CHANGED_AFTER_SIGNING || code == VL_ERR_OTHER_KEY)
        why += "; nothing stored: the key signs no values it did not sign itself (see vestlock verify)";
    return escapedName(file) + ": " + why;
}

namespace {

// Why a save that makes a new file failed, for the codes that say so; empty for the others.
std::string creationFailureText(int32_t code)
{
    switch (code) {
    case VL_ERR_WRITE:
        return "it could not be written";
    case VL_ERR_DISK_FULL:
        return "the disk is full";
    case VL_ERR_PERMISSION:
        return "permission denied in its folder";
    case VL_ERR_READ_ONLY_FS:
        return "it is on a read-only file system";
    default:
        return {};
    }
}

// What is wrong with the folder a new file was to be made in: missing, no folder, or empty when it
// looks fine.
std::string folderProblem(const std::string &file)
{
    const auto slash = file.find_last_of('/');
    // The folder is everything before the last slash: "a/b/key" gives "a/b", "key" gives ".", and
    // "/key" gives "/".
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
    struct stat info;
    // Only ENOENT and ENOTDIR get their own wording; any other stat failure is shown with the
    // system's text.
    if (stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return "the folder " + escapedName(folder) + " does not exist";
        if (errno == ENOTDIR)
            return escapedName(folder) + " is not a folder";
        return escapedName(folder) + ": " + fileErrorText(errno);
    }
    if (!S_ISDIR(info.st_mode))
        return escapedName(folder) + " is not a folder";
    // Empty means the folder looks fine, so the caller falls back to the code's own wording.
    return {};
}

} // namespace

std::string creationProblem(const std::string &file, int32_t code)
{
    // An existing file gets only the library's words, never "no file was made".
    if (code == VL_ERR_EXISTS)
        return escapedName(file) + ": " + libraryWords(code);
    const std::string why = creationFailureText(code);
    // Codes other than the four save failures fall back to fileProblem's wording.
    if (why.empty())
        return fileProblem(file, code);
    return escapedName(file) + ": the license file could not be created: " + why + "; no file was made";
}

std::string keyCreationProblem(const std::string &file, int32_t code)
{
    if (code == VL_ERR_EXISTS)
        return escapedName(file) + ": " + libraryWords(code);
    // The folder is inspected only for write and open failures.
    std::string why = code == VL_ERR_WRITE || code == VL_ERR_OPEN ? folderProblem(file) : std::string();
    if (why.empty())
        why = creationFailureText(code);
    if (why.empty())
        why = libraryWords(code);
    return escapedName(file) + ": the issuer key file could not be created: " + why + "; no file was made";
}

int print(const std::string &text, int failStatus)
{
    // Checking fflush makes a buffered write error show up here with failStatus rather than going
    // unreported at exit.
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        return fail("the output could not be written", failStatus);
    return 0;
}

std::string escapedName(const std::string &name)
{
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char escaped[5];
            // Five bytes hold backslash, x, two hex digits and the terminator: a newline becomes
            // \x0a.
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string shownName(const std::string &name)
{
    constexpr std::size_t longest = 80, kept = 36;
    const std::string shown = escapedName(name);
    if (shown.size() <= longest)
        return shown;
    // Cut on character boundaries: a UTF-8 continuation byte never starts or ends a kept part.
    std::size_t head = kept, tail = shown.size() - kept;
    while (head > 0 && (static_cast<unsigned char>(shown[head]) & 0xc0) == 0x80)
        --head;
    while (tail < shown.size() && (static_cast<unsigned char>(shown[tail]) & 0xc0) == 0x80)
        ++tail;
    return shown.substr(0, head) + "..." + shown.substr(tail);
}

void protectSecrets()
{
    prctl(PR_SET_DUMPABLE, 0);
}
