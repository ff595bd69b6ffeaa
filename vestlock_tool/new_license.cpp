#include "new_license.h"

#include <vestlock.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folderOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string hiddenNameFor(const std::string &path)
{
    thread_local std::mt19937_64 random(std::random_device{}());
    // The process id tells a later run whether the draft's maker still runs (see
    // issuingDraftOwner); the name part is cut so the library's temp name keeps the whole draft name.
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, "%ld-%016llx", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(random()));
    const std::string folder = folderOf(path);
    return (folder == "/" ? "" : folder) + "/." + nameOf(path).substr(0, 150) + "." + suffix + ".issuing";
}

// Gives the finished file its name unless that name is taken; the hidden name goes either way.
std::string moveIntoPlace(const std::string &hidden, const std::string &path, int32_t &code)
{
    int result = renameat2(AT_FDCWD, hidden.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // File systems without the no-replace rename still refuse a link over an existing name.
        result = link(hidden.c_str(), path.c_str());
        const int linkError = errno;
        unlink(hidden.c_str());
        errno = linkError;
    }
    if (result != 0) {
        const int error = errno;
        unlink(hidden.c_str());
        if (error == EEXIST) {
            code = VL_ERR_EXISTS;
            return {};
        }
        return std::string("the file could not be given its name: ") + std::strerror(error);
    }
    // The rename is only durable once the folder is; a file that may not survive a crash is not
    // reported as issued, and so is not left either.
    const int folder = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool synced = folder >= 0 && fsync(folder) == 0;
    const int error = errno;
    if (folder >= 0)
        close(folder);
    if (synced)
        return {};
    unlink(path.c_str());
    return std::string("the folder could not be synced: ") + std::strerror(error);
}

} // namespace

NewLicenseResult createLicense(const std::string &path, const char *password, int32_t strength,
                               const LicenseChanges &changes, const SigningKey *signer)
{
    NewLicenseResult result;
    // Checked first only to spare a key derivation; the rename at the end is what guarantees it.
    struct stat existing;
    if (lstat(path.c_str(), &existing) == 0) {
        result.code = VL_ERR_EXISTS;
        return result;
    }

    const std::string hidden = hiddenNameFor(path);
    int32_t handle = 0;
    result.code = vl_lfcreateopen(hidden.c_str(), password, strength, &handle);
    if (result.code != VL_OK)
        return result;
    ApplyResult applied;
    applied.code = signer ? signer->attach(handle) : VL_OK;
    if (applied.code == VL_OK)
        applied = applyChanges(handle, changes);
    vl_lfclose(handle);
    result.code = applied.code;
    result.problems = std::move(applied.problems);
    if (!result.ok()) {
        unlink(hidden.c_str());
        return result;
    }
    result.systemError = moveIntoPlace(hidden, path, result.code);
    return result;
}
