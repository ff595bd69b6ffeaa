#include "machine_id.h"

#include "vestlock.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vestlock {

namespace {

constexpr size_t kIdentitySize = 16;

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The machine identity as the system keeps it: 32 hexadecimal digits and a newline. An empty or
// "uninitialized" file (a system in its first boot) or one of all zeros holds none.
bool readMachineIdentity(unsigned char identity[kIdentitySize])
{
    const int fd = ::open(machineIdFile().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char text[2 * kIdentitySize + 2];
    ssize_t got;
    do
        got = ::read(fd, text, sizeof text);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got != 2 * kIdentitySize && !(got == 2 * kIdentitySize + 1 && text[2 * kIdentitySize] == '\n'))
        return false;
    for (size_t i = 0; i < kIdentitySize; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        identity[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return std::any_of(identity, identity + kIdentitySize, [](unsigned char byte) { return byte != 0; });
}

} // namespace

std::string &machineIdFile()
{
    static std::string path = "/etc/machine-id";
    return path;
}

int32_t computerId(const char *appKey, int32_t &id)
{
    const size_t keySize = std::strlen(appKey);
    if (keySize < crypto_generichash_KEYBYTES_MIN || keySize > crypto_generichash_KEYBYTES_MAX)
        return VL_ERR_ARGUMENT;
    unsigned char identity[kIdentitySize];
    if (!readMachineIdentity(identity))
        return VL_ERR_NO_MACHINE_ID;
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, identity, sizeof identity,
                       reinterpret_cast<const unsigned char *>(appKey), keySize);
    sodium_memzero(identity, sizeof identity);
    id = static_cast<int32_t>(uint32_t{digest[0]} | uint32_t{digest[1]} << 8 | uint32_t{digest[2]} << 16 |
                              uint32_t{digest[3]} << 24);
    return VL_OK;
}

} // namespace vestlock
