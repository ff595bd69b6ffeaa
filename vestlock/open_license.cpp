#include "open_license.h"

#include "durable_write.h"
#include "folder_lock.h"
#include "license_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vestlock {

namespace {

// Whether the file in the locked folder still starts with the header this handle knows; every
// save draws a fresh random nonce, so equal headers mean the same version. Gives its mode too.
int32_t checkUnchanged(int folder, const std::string &name, const FileHeader &known, mode_t &mode)
{
    // Non-blocking: a named pipe put in the file's place must not hold the save lock forever.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? VL_ERR_CHANGED : VL_ERR_WRITE;
    struct stat info;
    uint8_t head[FileHeader::kSize];
    int32_t result = VL_ERR_WRITE;
    if (::fstat(fd, &info) == 0) {
        mode = info.st_mode & 07777;
        const ssize_t got = ::pread(fd, head, sizeof head, 0);
        const auto expected = known.bytes();
        result = got == static_cast<ssize_t>(sizeof head) && std::memcmp(head, expected.data(), sizeof head) == 0
                     ? VL_OK
                     : VL_ERR_CHANGED;
    }
    ::close(fd);
    return result;
}

} // namespace

int32_t OpenLicense::open(const char *path, const char *password, std::unique_ptr<OpenLicense> &opened)
{
    // Saves go to the real file, not over a symbolic link that names it.
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr)
        return VL_ERR_OPEN;
    std::unique_ptr<OpenLicense> license(new OpenLicense);
    int32_t result = readLicenseFile(resolved, license->fileBytes_);
    if (result != VL_OK)
        return result;
    const auto &bytes = license->fileBytes_;
    result = parseHeader(bytes.data(), bytes.size(), license->header_);
    if (result != VL_OK)
        return result;
    result = LicenseKey::derive(password, license->header_, license->key_);
    if (result != VL_OK)
        return result;
    result = license->key_->open(bytes.data(), bytes.size(), license->header_, license->contents_);
    if (result != VL_OK)
        return result;
    splitPath(resolved, license->folder_, license->name_);
    opened = std::move(license);
    return VL_OK;
}

int32_t OpenLicense::create(const char *path, const char *password, int32_t strength,
                            std::unique_ptr<OpenLicense> &opened)
{
    // The folder is resolved before the file exists, so that nothing can fail between creating
    // the file and holding it open, and saves go to the real folder as after an open.
    std::string folder, name;
    splitPath(path, folder, name);
    char resolved[PATH_MAX];
    if (name.empty() || ::realpath(folder.c_str(), resolved) == nullptr)
        return VL_ERR_WRITE;
    std::unique_ptr<OpenLicense> license(new OpenLicense);
    license->folder_ = resolved;
    license->name_ = name;
    WrittenLicense written;
    const int32_t result = writeLicenseFile(path, password, strength, LicenseContents{}, written);
    if (result != VL_OK)
        return result;
    license->header_ = written.header;
    license->key_ = std::move(written.key);
    license->fileBytes_ = std::move(written.bytes);
    opened = std::move(license);
    return VL_OK;
}

void OpenLicense::begin()
{
    beforeTransaction_ = contents_;
}

int32_t OpenLicense::commit()
{
    const int32_t result = save();
    if (result != VL_OK)
        contents_ = std::move(*beforeTransaction_);
    beforeTransaction_.reset();
    return result;
}

void OpenLicense::rollback()
{
    contents_ = std::move(*beforeTransaction_);
    beforeTransaction_.reset();
}

int32_t OpenLicense::rekey(const char *password, int32_t strength)
{
    FileHeader next;
    int32_t result = newHeader(strength, next);
    if (result != VL_OK)
        return result;
    std::unique_ptr<LicenseKey> key;
    result = LicenseKey::derive(password, next, key);
    if (result != VL_OK)
        return result;
    result = replaceWith(*key, next);
    if (result == VL_OK)
        key_ = std::move(key);
    return result;
}

int32_t OpenLicense::save()
{
    return replaceWith(*key_, header_);
}

int32_t OpenLicense::replaceWith(const LicenseKey &key, FileHeader next)
{
    std::vector<uint8_t> bytes;
    // The only allocation of a save; the rest allocates nothing, so a change is either saved or
    // refused with the file and the caller's rollback intact.
    try {
        bytes = key.seal(next, contents_);
    } catch (const std::bad_alloc &) {
        return VL_ERR_NO_MEMORY;
    }

    FolderLock lock;
    int32_t result = lock.acquire(folder_);
    if (result != VL_OK)
        return result;
    mode_t mode = 0;
    result = checkUnchanged(lock.fd(), name_, header_, mode);
    if (result != VL_OK)
        return result;
    switch (replaceFile(lock.fd(), name_, bytes, mode)) {
    case ReplaceResult::Done:
        header_ = next;
        fileBytes_ = std::move(bytes);
        return VL_OK;
    case ReplaceResult::FailedBeforeRename:
        return VL_ERR_WRITE;
    case ReplaceResult::FailedAfterRename:
        // The new file is in place but its rename may not survive a crash; put the old bytes back
        // (still under the lock) so that the call can fail cleanly.
        replaceFile(lock.fd(), name_, fileBytes_, mode);
        return VL_ERR_WRITE;
    }
    return VL_ERR_WRITE;
}

} // namespace vestlock
