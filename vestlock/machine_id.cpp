/*
 * Derives this computer's ID and binding from the system's machine identity, keyed with an
 * application key. readMachineIdentity turns the identity file's hex text into 16 bytes.
 * computerCode hashes those bytes twice with BLAKE2b, once alone for the ID and once after a
 * context text for the binding, then wipes the identity and hash state. computerId keeps only the
 * ID. machineIdFile holds the path that is read.
 */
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
// Hashed before the identity for a computer code's binding; the ID hashes the identity alone.
constexpr char kBindingContext[] = "vestlock computer binding 1";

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
    // Non-blocking, so a named pipe at this path does not stall the open.
    const int fd = ::open(machineIdFile().c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    // 34 bytes is one more than the longest accepted text, so any longer file reads as 34 and is
    // refused.
    char text[2 * kIdentitySize + 2];
    ssize_t got;
    do
        got = ::read(fd, text, sizeof text);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    // One read must give exactly 32 digits, optionally followed by a newline.
    if (got != 2 * kIdentitySize && !(got == 2 * kIdentitySize + 1 && text[2 * kIdentitySize] == '\n'))
        return false;
    for (size_t i = 0; i < kIdentitySize; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For example, the digits "a3" give 10 << 4 | 3, which is 0xa3.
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

int32_t computerCode(const char *appKey, ComputerCode &code)
{
    const size_t keySize = std::strlen(appKey);
    // These are libsodium's limits on a generichash key, 16 to 64 bytes, measured up to the first
    // NUL.
    if (keySize < crypto_generichash_KEYBYTES_MIN || keySize > crypto_generichash_KEYBYTES_MAX)
        return VL_ERR_ARGUMENT;
    unsigned char identity[kIdentitySize];
    if (!readMachineIdentity(identity))
        return VL_ERR_NO_MACHINE_ID;
    const auto *key = reinterpret_cast<const unsigned char *>(appKey);
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, identity, sizeof identity, key, keySize);
    ComputerCode made;
    // The first four digest bytes are read little-endian, so the signed ID may be negative.
    made.id = static_cast<int32_t>(uint32_t{digest[0]} | uint32_t{digest[1]} << 8 | uint32_t{digest[2]} << 16 |
                                   uint32_t{digest[3]} << 24);
    crypto_generichash_state state;
    crypto_generichash_init(&state, key, keySize, kBindingSize);
    // sizeof counts the terminating NUL, so it is hashed too, and every binding depends on it.
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char *>(kBindingContext), sizeof kBindingContext);
    crypto_generichash_update(&state, identity, sizeof identity);
    crypto_generichash_final(&state, made.binding.data(), kBindingSize);
    sodium_memzero(identity, sizeof identity);
    sodium_memzero(&state, sizeof state);
    code = made;
    return VL_OK;
}

int32_t computerId(const char *appKey, int32_t &id)
{
    ComputerCode code;
    const int32_t result = computerCode(appKey, code);
    if (result == VL_OK)
        id = code.id;
    return result;
}

} // namespace vestlock
