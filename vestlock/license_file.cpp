#include "license_file.h"

#include "durable_write.h"
#include "file_header.h"
#include "folder_lock.h"
#include "license_key.h"
#include "license_signature.h"

#include <sodium.h>

#include <algorithm>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vestlock {

namespace {

// The largest file a valid license can make: signed, all texts full and the lists at their bounds.
constexpr size_t kMaxFileSize = FileHeader::kSize + kBindingSectionMaxSize + VL_CHAR_VARIABLES * (1 + VL_CHAR_MAX) +
                                4 * (VL_NUM_VARIABLES - 1 + 3 * VL_DATE_VARIABLES + 1) + 4 * kMaxComputerIds +
                                crypto_aead_xchacha20poly1305_ietf_ABYTES;

bool readFully(int fd, uint8_t *data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

} // namespace

void splitPath(const std::string &path, std::string &folder, std::string &name)
{
    const size_t slash = path.rfind('/');
    // A file in the root keeps "/" as its folder.
    if (slash == std::string::npos) {
        folder = std::string(1, '.');
        name.assign(path);
    } else {
        folder.assign(path, 0, std::max<size_t>(slash, 1));
        name.assign(path, slash + 1);
    }
}

int32_t readLicenseFile(const std::string &path, std::vector<uint8_t> &bytes, FileIdentity &identity, bool followLink)
{
    // Non-blocking, so that a named pipe in the file's place is refused instead of waiting for a
    // writer; reads of a regular file are not affected.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0)
        return VL_ERR_OPEN;
    struct stat info;
    int32_t result = VL_ERR_OPEN;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        identity = FileIdentity::of(info);
        const auto size = static_cast<size_t>(info.st_size);
        if (size <= kMaxFileSize) {
            bytes.resize(size);
            result = readFully(fd, bytes.data(), size) ? VL_OK : VL_ERR_OPEN;
        } else {
            // Never pull an oversized file into memory; its header alone tells what it is.
            uint8_t head[FileHeader::kSize];
            FileHeader header;
            if (readFully(fd, head, sizeof head)) {
                const int32_t parsed = parseHeader(head, sizeof head, header);
                result = parsed == VL_OK ? VL_ERR_DAMAGED : parsed;
            }
        }
    }
    ::close(fd);
    return result;
}

int32_t writeLicenseFile(const std::string &path, const char *password, int32_t strength,
                         const LicenseContents &contents)
{
    WrittenLicense written;
    return writeLicenseFile(path, password, strength, contents, written);
}

int32_t writeLicenseFile(const std::string &path, const char *password, int32_t strength,
                         const LicenseContents &contents, WrittenLicense &written)
{
    if (password == nullptr || path.empty())
        return VL_ERR_ARGUMENT;
    for (const auto &text : contents.chars) {
        if (text.size() > VL_CHAR_MAX)
            return VL_ERR_TOO_LONG;
        if (text.find('\0') != std::string::npos)
            return VL_ERR_ARGUMENT;
    }
    if (contents.ids.size() > kMaxComputerIds)
        return VL_ERR_TOO_MANY;
    if (sodium_init() < 0)
        return VL_ERR_CRYPTO;

    // Refuse an existing name before spending time on the key; the link at the end still decides.
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0)
        return VL_ERR_EXISTS;
    FileHeader header;
    std::unique_ptr<LicenseKey> key;
    int32_t result = LicenseKey::create(password, strength, header, key);
    if (result != VL_OK)
        return result;
    std::vector<uint8_t> bytes = key->seal(header, contents);

    std::string folder, name;
    splitPath(path, folder, name);
    FolderLock lock;
    result = lock.open(folder);
    if (result != VL_OK)
        return result;
    result = createFile(lock, name, bytes, written.identity);
    if (result == VL_OK) {
        written.header = header;
        written.key = std::move(key);
        written.bytes = std::move(bytes);
    }
    return result;
}

} // namespace vestlock
