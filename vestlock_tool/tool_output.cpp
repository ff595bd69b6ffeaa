#include "tool_output.h"

#include "input_text.h"
#include "license_model/license_session.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "vestlock: %s\n", message.c_str());
    return status;
}

std::string fileProblem(const std::string &file, int32_t code)
{
    std::string why = libraryWords(code);
    if (code == VL_ERR_OPEN) {
        struct stat info;
        if (stat(file.c_str(), &info) != 0) {
            why = fileErrorText(errno);
        } else if (S_ISDIR(info.st_mode)) {
            why = "it is a folder, not a file";
        } else if (!S_ISREG(info.st_mode)) {
            // Not opened to find out more: opening a named pipe would wait for a writer.
            why = "it is not a regular file";
        } else if (const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
            why = fileErrorText(errno);
        } else {
            close(fd);
        }
    }
    // Without this, whoever holds the key would not learn how to make the change.
    if (code == VL_ERR_ISSUER_FIELD)
        why += "; sign the change with --sign KEYFILE";
    if (code == VL_ERR_CHANGED_AFTER_SIGNING || code == VL_ERR_OTHER_KEY)
        why += "; nothing stored: the key signs no values it did not sign itself (see vestlock verify)";
    return escapedName(file) + ": " + why;
}

std::string creationProblem(const std::string &file, int32_t code)
{
    std::string why;
    switch (code) {
    case VL_ERR_WRITE:
        why = "it could not be written";
        break;
    case VL_ERR_DISK_FULL:
        why = "the disk is full";
        break;
    case VL_ERR_PERMISSION:
        why = "permission denied in its folder";
        break;
    case VL_ERR_READ_ONLY_FS:
        why = "it is on a read-only file system";
        break;
    case VL_ERR_EXISTS:
        return escapedName(file) + ": " + libraryWords(code);
    default:
        return fileProblem(file, code);
    }
    return escapedName(file) + ": the license file could not be created: " + why + "; no file was made";
}

int print(const std::string &text, int failStatus)
{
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
