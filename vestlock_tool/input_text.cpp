#include "input_text.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

bool readToEnd(int fd, std::string &text, std::string &error)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::strerror(errno);
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

bool readWholeFile(const std::string &path, std::string &text, std::string &error)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    const bool ok = readToEnd(fd, text, error);
    close(fd);
    return ok;
}
