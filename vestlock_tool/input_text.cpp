/*
 * Reads a file or a descriptor to its end under a byte limit, into either a plain string or a
 * SecretBuffer. One read loop serves both, with an append function for the output type passed in.
 * The running total is checked after each read, before that chunk is appended, and the stack
 * buffer is wiped with sodium_memzero on every exit from the loop. fileErrorText and tooLargeText
 * word failures for messages.
 */
#include "input_text.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads fd to its end into out (a std::string or a SecretBuffer) through append(bytes).
template <typename Out, typename Append>
bool readInto(int fd, Out &out, std::string &error, std::size_t limit, Append append)
{
    // Reads come in chunks of up to 64 KiB; the buffer may hold secret bytes, hence the wipe after
    // the loop.
    char buffer[65536];
    std::size_t total = 0;
    bool ok = true;
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
        // The total is tested before the chunk is appended, so at most limit bytes are ever kept,
        // and a chunk that crosses the limit is dropped whole.
        if (total > limit) {
            error = tooLargeText(limit);
            ok = false;
            break;
        }
        append(out, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    sodium_memzero(buffer, sizeof buffer);
    return ok;
}

template <typename Out, typename Append>
bool readFile(const std::string &path, Out &out, std::string &error, std::size_t limit, Append append)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fileErrorText(errno);
        return false;
    }
    const bool ok = readInto(fd, out, error, limit, append);
    // The descriptor is closed whether or not the read succeeded.
    close(fd);
    return ok;
}

void appendText(std::string &text, std::string_view bytes)
{
    text.append(bytes);
}

void appendSecret(SecretBuffer &secret, std::string_view bytes)
{
    // Doubling keeps the copies of a growing table to about its own size in all.
    if (bytes.size() > secret.limit() - secret.size())
        secret.reserve(std::max({secret.limit() * 2, secret.size() + bytes.size(), std::size_t{65536}}));
    secret.append(bytes);
}

} // namespace

std::string fileErrorText(int error)
{
    if (error == ENOENT)
        return "the file does not exist";
    return std::strerror(error);
}

std::string tooLargeText(std::size_t limit)
{
    // 1048576 is worded "1 MiB" and 1000 as "1000 bytes"; 0 also divides evenly and is worded "0
    // MiB".
    const bool mebibytes = limit % (1024 * 1024) == 0;
    return "larger than " + std::to_string(mebibytes ? limit / (1024 * 1024) : limit) +
           (mebibytes ? " MiB" : " bytes") + ", the most the tool reads";
}

bool readToEnd(int fd, std::string &text, std::string &error, std::size_t limit)
{
    return readInto(fd, text, error, limit, appendText);
}

bool readWholeFile(const std::string &path, std::string &text, std::string &error, std::size_t limit)
{
    return readFile(path, text, error, limit, appendText);
}

bool readWholeFile(const std::string &path, SecretBuffer &text, std::string &error, std::size_t limit)
{
    return readFile(path, text, error, limit, appendSecret);
}
