#include "open_license.h"

#include "computer_code.h"
#include "durable_write.h"
#include "folder_lock.h"
#include "license_file.h"
#include "license_signature.h"

#include <sodium.h>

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

// A file the user may not write is refused before any work, as the system would refuse to open
// it for writing (mode, access list, read-only mount, immutable file). A link in the file's place
// passes here and is refused as a change by checkUnchanged.
int32_t checkWritable(const std::string &path)
{
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0)
        return VL_OK;
    switch (errno) {
    case EROFS:
        return VL_ERR_READ_ONLY_FS;
    case EACCES:
    case EPERM:
        return VL_ERR_WRITE_PROTECTED;
    default:
        return VL_OK; // a missing file and the like are the save's to report
    }
}

// Whether the name in the locked folder still refers to the very file this handle knows, itself
// and not through a link (the rename replaces whatever the name is), and that file still starts
// with the header this handle knows; every save draws a fresh random nonce, so equal headers mean
// the same version. Gives what a replacement takes over from the file.
int32_t checkUnchanged(int folder, const std::string &name, const FileIdentity &identity, const FileHeader &known,
                       FileKeeping &keep)
{
    // Non-blocking: a named pipe put in the file's place must not hold the save lock forever.
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT || errno == ELOOP ? VL_ERR_CHANGED : saveFailureCode(errno);
    struct stat info;
    uint8_t head[FileHeader::kSize];
    int32_t result = VL_ERR_WRITE;
    if (::fstat(fd, &info) == 0) {
        keep = {static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
        const auto expected = known.bytes();
        result = S_ISREG(info.st_mode) && FileIdentity::of(info) == identity &&
                         ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                         std::memcmp(head, expected.data(), sizeof head) == 0
                     ? VL_OK
                     : VL_ERR_CHANGED;
    }
    ::close(fd);
    return result;
}

// From this size on, malloc by default takes blocks straight from the system and gives them back
// when freed, so that each page of such a block faults when first written: for a file of a million
// IDs, as much time as the rest of its save. Smaller blocks it keeps and hands out again itself.
constexpr size_t kKeepFrom = size_t{128} << 10;

// Whether a buffer of capacity bytes is worth keeping for work on data of needed bytes: large, and
// not more than twice the size, so that a list that shrank does not keep the memory it once took.
bool worthKeeping(size_t capacity, size_t needed)
{
    return capacity >= kKeepFrom && capacity <= 2 * needed;
}

template <typename T> void keepOrRelease(std::vector<T> &buffer, size_t neededElements)
{
    if (!worthKeeping(buffer.capacity() * sizeof(T), neededElements * sizeof(T)))
        std::vector<T>().swap(buffer);
}

} // namespace

int32_t OpenLicense::open(const char *path, const char *password, std::unique_ptr<OpenLicense> &opened)
{
    return openFile(
        path,
        [&](const FileHeader &header, std::unique_ptr<LicenseKey> &key) {
            return LicenseKey::derive(password, header, key);
        },
        opened);
}

int32_t OpenLicense::openWithKey(const char *path, const uint8_t *key, std::unique_ptr<OpenLicense> &opened)
{
    return openFile(
        path,
        [&](const FileHeader &header, std::unique_ptr<LicenseKey> &made) {
            return LicenseKey::fromBytes(key, header, made);
        },
        opened);
}

int32_t OpenLicense::openFile(const char *path,
                              const std::function<int32_t(const FileHeader &, std::unique_ptr<LicenseKey> &)> &makeKey,
                              std::unique_ptr<OpenLicense> &opened)
{
    // Saves go to the real file, not over a symbolic link that names it.
    char resolved[PATH_MAX];
    if (::realpath(path, resolved) == nullptr)
        return VL_ERR_OPEN;
    std::unique_ptr<OpenLicense> license(new OpenLicense);
    int32_t result = readLicenseFile(resolved, license->fileBytes_, license->identity_);
    if (result != VL_OK)
        return result;
    const auto &bytes = license->fileBytes_;
    result = parseHeader(bytes.data(), bytes.size(), license->header_);
    if (result != VL_OK)
        return result;
    result = makeKey(license->header_, license->key_);
    if (result != VL_OK)
        return result;
    result = license->key_->open(bytes.data(), bytes.size(), license->header_, license->contents_);
    if (result != VL_OK)
        return result;
    license->key_->settle();
    splitPath(resolved, license->folder_, license->name_);
    license->path_ = resolved;
    opened = std::move(license);
    return VL_OK;
}

namespace {

void writeIdentity(const FileHeader &header, uint8_t *identity)
{
    std::memcpy(identity, header.salt.data(), header.salt.size());
    for (int i = 0; i < 8; ++i) {
        identity[16 + i] = static_cast<uint8_t>(header.opslimit >> (8 * i));
        identity[24 + i] = static_cast<uint8_t>(header.memlimit >> (8 * i));
    }
}

} // namespace

int32_t OpenLicense::keyIdentity(const char *path, uint8_t *identity)
{
    std::vector<uint8_t> bytes;
    FileIdentity file;
    int32_t result = readLicenseFile(path, bytes, file);
    if (result != VL_OK)
        return result;
    FileHeader header;
    result = parseHeader(bytes.data(), bytes.size(), header);
    if (result != VL_OK)
        return result;
    writeIdentity(header, identity);
    return VL_OK;
}

void OpenLicense::copyKey(uint8_t *key, uint8_t *identity) const
{
    key_->copyBytes(key);
    if (identity)
        writeIdentity(header_, identity);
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
    license->path_ = license->folder_ + "/" + name;
    WrittenLicense written;
    const int32_t result = writeLicenseFile(path, password, strength, LicenseContents{}, written);
    if (result != VL_OK)
        return result;
    license->header_ = written.header;
    license->key_ = std::move(written.key);
    license->fileBytes_ = std::move(written.bytes);
    license->identity_ = written.identity;
    opened = std::move(license);
    return VL_OK;
}

int32_t OpenLicense::placeDraft(const char *path, OpenLicense &license)
{
    std::string folder, name;
    splitPath(path, folder, name);
    char resolved[PATH_MAX];
    if (name.empty() || ::realpath(folder.c_str(), resolved) == nullptr)
        return VL_ERR_OPEN;
    license.folder_ = resolved;
    license.name_ = name;
    license.path_ = license.folder_ + "/" + name;
    license.draft_ = true;
    // Refused now, before the caller fills it; the create's link at the first save still decides.
    struct stat info;
    return ::lstat(license.path_.c_str(), &info) == 0 ? VL_ERR_EXISTS : VL_OK;
}

int32_t OpenLicense::draft(const char *path, const char *password, int32_t strength,
                           std::unique_ptr<OpenLicense> &drafted)
{
    std::unique_ptr<OpenLicense> license(new OpenLicense);
    int32_t result = placeDraft(path, *license);
    if (result != VL_OK)
        return result;
    result = LicenseKey::create(password, strength, license->header_, license->key_);
    if (result != VL_OK)
        return result;
    drafted = std::move(license);
    return VL_OK;
}

int32_t OpenLicense::draftFrom(const OpenLicense &source, const char *path, std::unique_ptr<OpenLicense> &drafted)
{
    std::unique_ptr<OpenLicense> license(new OpenLicense);
    const int32_t result = placeDraft(path, *license);
    if (result != VL_OK)
        return result;
    license->key_ = source.key_->copy();
    if (!license->key_)
        return VL_ERR_NO_MEMORY;
    // The salt and limits go with the key; every seal draws its own nonce.
    license->header_ = source.header_;
    drafted = std::move(license);
    return VL_OK;
}

int32_t OpenLicense::reload()
{
    if (draft_)
        return VL_ERR_OPEN;
    // Not through a link put in the file's place: saves would refuse that as a change.
    std::vector<uint8_t> bytes;
    FileIdentity identity;
    int32_t result = readLicenseFile(path_, bytes, identity, false);
    if (result != VL_OK)
        return result;
    FileHeader header;
    result = parseHeader(bytes.data(), bytes.size(), header);
    if (result != VL_OK)
        return result;
    if (header.kdfAlgorithm != header_.kdfAlgorithm || header.opslimit != header_.opslimit ||
        header.memlimit != header_.memlimit || header.salt != header_.salt)
        return VL_ERR_REKEYED;
    if (identity == identity_ && header == header_)
        return VL_OK; // the version this handle knows
    LicenseContents contents;
    result = key_->open(bytes.data(), bytes.size(), header, contents);
    if (result != VL_OK)
        return result;
    contents_ = std::move(contents);
    adopt(header, bytes, identity);
    trimKeptBuffers();
    keepOrRelease(spareIds_, contents_.ids.size());
    return VL_OK;
}

void OpenLicense::begin()
{
    beforeTransaction_ = contents_;
}

int32_t OpenLicense::commit(FolderSync sync)
{
    const int32_t result = replaceWith(*key_, header_, sync);
    if (!savedInPlace(result))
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
    std::unique_ptr<LicenseKey> key;
    int32_t result = LicenseKey::create(password, strength, next, key);
    if (result != VL_OK)
        return result;
    key->signing = key_->signing;
    result = replaceWith(*key, next);
    if (savedInPlace(result))
        key_ = std::move(key);
    return result;
}

int32_t OpenLicense::save()
{
    return replaceWith(*key_, header_);
}

int32_t OpenLicense::replaceIds(const int32_t *ids, size_t count)
{
    // Built beside the old list, in the storage the list before it left, so that a failed save can
    // put the old list back by a swap; so are the codes of the IDs that stay, where some go.
    spareIds_.assign(ids, ids + count);
    auto &list = contents_.ids;
    auto &codes = contents_.codes;
    std::vector<ComputerCode> keptCodes = codesOfListedIds(codes, spareIds_);
    const bool dropsCodes = keptCodes.size() != codes.size();
    int32_t result = VL_ERR_ISSUER_FIELD;
    if (!issuerFieldLocked(key_->signing, contents_, VL_FIELD_IDS, 0) || spareIds_ == list) {
        list.swap(spareIds_);
        if (dropsCodes)
            codes.swap(keptCodes);
        result = saveUnlessPending();
        if (!savedInPlace(result)) {
            list.swap(spareIds_);
            if (dropsCodes)
                codes.swap(keptCodes);
        }
    }
    sodium_memzero(spareIds_.data(), spareIds_.size() * sizeof(int32_t));
    sodium_memzero(keptCodes.data(), keptCodes.size() * sizeof(ComputerCode));
    spareIds_.clear();
    keepOrRelease(spareIds_, list.size());
    return result;
}

int32_t OpenLicense::replaceWith(LicenseKey &key, FileHeader next, FolderSync sync)
{
    // A save that signs names its own time; one that fails leaves the time of the last one.
    SignedIssue &issue = key.signing.issue;
    const int64_t lastSigned = issue.signedAt;
    if (key.signing.key)
        issue.signedAt = signingTime();
    const int32_t result = sealAndReplace(key, next, sync);
    if (!savedInPlace(result))
        issue.signedAt = lastSigned;
    trimKeptBuffers();
    return result;
}

void OpenLicense::trimKeptBuffers()
{
    keepOrRelease(payloadBuffer_, fileBytes_.size());
    keepOrRelease(nextFileBytes_, fileBytes_.size());
}

int32_t OpenLicense::sealAndReplace(const LicenseKey &key, FileHeader next, FolderSync sync)
{
    // A new license's name is free, or taken by a file its create will not touch.
    int32_t result = draft_ ? VL_OK : checkWritable(path_);
    if (result != VL_OK)
        return result;
    std::vector<uint8_t> &bytes = nextFileBytes_;
    // The only allocations of a save, if any (none where the kept buffers are large enough); the
    // rest allocates nothing, so a change is either saved or refused with the file and the
    // caller's rollback intact.
    try {
        key.seal(next, contents_, payloadBuffer_, bytes);
    } catch (const std::bad_alloc &) {
        return VL_ERR_NO_MEMORY;
    }

    FolderLock lock;
    if (draft_) {
        // The first save of a new license creates its file; a failed one leaves no file.
        result = lock.open(folder_);
        if (result != VL_OK)
            return result;
        FileIdentity created;
        result = createFile(lock, name_, bytes, created, sync);
        if (result == VL_OK) {
            adopt(next, bytes, created);
            draft_ = false;
        }
        return result;
    }
    result = lock.acquire(folder_, name_);
    if (result != VL_OK)
        return result;
    FileKeeping keep;
    result = checkUnchanged(lock.fd(), name_, identity_, header_, keep);
    if (result != VL_OK)
        return result;
    const TempFileSweep sweep = removeStaleTempFiles(lock.fd(), name_, !lock.locksFiles());
    int32_t failure = VL_ERR_WRITE;
    FileIdentity written;
    switch (replaceFile(lock, name_, bytes, keep, failure, written)) {
    case ReplaceResult::Done:
        if (!lock.locksFiles())
            rememberCleanFolder(lock.fd(), sweep);
        adopt(next, bytes, written);
        return VL_OK;
    case ReplaceResult::FailedBeforeRename:
        return failure;
    case ReplaceResult::FailedAfterRename:
        break;
    }
    // The new file is in place but its rename may not survive a crash; put the old bytes back
    // (still under the lock) so that the call can fail cleanly. Where even that fails before its
    // rename, the new version stays under the name, and the handle goes on with it.
    int32_t ignored;
    FileIdentity restored;
    if (replaceFile(lock, name_, fileBytes_, keep, ignored, restored) == ReplaceResult::FailedBeforeRename) {
        adopt(next, bytes, written);
        return VL_ERR_NOT_DURABLE;
    }
    identity_ = restored;
    return failure;
}

void OpenLicense::adopt(const FileHeader &header, std::vector<uint8_t> &bytes, const FileIdentity &identity)
{
    header_ = header;
    fileBytes_.swap(bytes);
    identity_ = identity;
}

} // namespace vestlock
