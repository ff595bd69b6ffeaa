#include "portfolio/portfolio_scan.h"

#include "license_model/license_session.h"
#include "portfolio/license_change_json.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <optional>
#include <string_view>

namespace {

struct FoundFile {
    std::string path;
    FileStamp stamp;
};

FileStamp stampOf(const struct stat &info)
{
    return {static_cast<int64_t>(info.st_dev), static_cast<int64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
            static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
            static_cast<int64_t>(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec};
}

bool isLicenseName(std::string_view name)
{
    return name.size() > 3 && name.ends_with(".lf");
}

std::string joined(const std::string &folder, std::string_view name)
{
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path += folder == "/" ? "" : folder;
    path += '/';
    path += name;
    return path;
}

// Every license file under the folder open on fd (which this call closes). Entries are looked at
// with fstatat(AT_SYMLINK_NOFOLLOW) and folders opened with O_NOFOLLOW relative to their parent,
// so no link, and no folder swapped for a link meanwhile, leads the walk anywhere else.
void walk(int fd, const std::string &path, std::vector<FoundFile> &found)
{
    DIR *folder = fdopendir(fd);
    if (!folder) {
        ::close(fd);
        return;
    }
    while (const dirent *entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            const int child = openat(fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0)
                walk(child, joined(path, name), found);
        } else if (S_ISREG(info.st_mode) && isLicenseName(name)) {
            found.push_back({joined(path, name), stampOf(info)});
        }
    }
    closedir(folder);
}

bool isDamage(int32_t code)
{
    return code == VL_ERR_NOT_LICENSE || code == VL_ERR_DAMAGED || code == VL_ERR_NEWER_FORMAT ||
           code == VL_ERR_KDF_PARAMS;
}

// A file skipped or read again to the same values counts as unchanged when it opens, otherwise
// by what keeps it from opening.
void countStatus(ScanCounts &counts, LicenseStatus status)
{
    ++(status == LicenseStatus::Locked       ? counts.locked
       : status == LicenseStatus::Unreadable ? counts.unreadable
       : status == LicenseStatus::Damaged    ? counts.damaged
                                             : counts.unchanged);
}

} // namespace

bool readStamp(const std::string &path, FileStamp &stamp)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    stamp = stampOf(info);
    return true;
}

void readLicense(LicenseKeyring &keyring, int64_t preferred, LicenseRecord &record)
{
    record.texts.clear();
    record.ids.clear();
    record.passwordId = 0;
    record.isSigned = false;
    record.signer.clear();
    record.passwordsTried = keyring.newestPasswordId();
    LicenseSession session;
    int64_t openedBy = 0;
    LicenseOutcome outcome = keyring.open(session, record.path, preferred, openedBy);
    if (outcome.code == VL_ERR_PASSWORD) {
        record.status = LicenseStatus::Locked;
        record.problem = keyring.hasPasswords() ? "no known password opens it" : "no password is known";
        return;
    }
    LicenseValues values;
    SignatureReport signature;
    if (outcome.ok())
        outcome = session.values(values);
    if (outcome.ok())
        outcome = session.signature(signature);
    if (!outcome.ok()) {
        // A file the library cannot open at all (permission, gone meanwhile) is told apart from
        // one it opened and found to be no license, or broken.
        record.status = isDamage(outcome.code) ? LicenseStatus::Damaged : LicenseStatus::Unreadable;
        record.problem = outcome.reason();
        return;
    }
    record.status = LicenseStatus::Opened;
    record.problem.clear();
    record.passwordId = openedBy;
    record.isSigned = signature.isSigned;
    record.signer = signature.signer;
    recordValues(record, values);
}

namespace {

// A file found now, recorded before (earlier, which a scan reads only for a file it reads again):
// read, counted and recorded, with its event.
StoreOutcome recordFile(Portfolio &portfolio, LicenseKeyring &keyring, const FoundFile &file,
                        const std::optional<LicenseRecord> &earlier, const Portfolio::PendingRenewal *renewal,
                        ScanCounts &counts)
{
    const bool isNew = !earlier;
    LicenseRecord record;
    record.path = file.path;
    record.stamp = file.stamp;
    readLicense(keyring, isNew ? 0 : earlier->passwordId, record);
    if (record.status == LicenseStatus::Opened) {
        const bool differs = !isNew && !earlier->texts.empty() && valuesDiffer(*earlier, record);
        if (isNew || earlier->texts.empty())
            ++(isNew ? counts.added : counts.changed);
        else
            ++(differs ? counts.changed : counts.unchanged);
        PortfolioEvent event;
        event.path = file.path;
        if (renewal && renewal->texts == record.texts) {
            // A renewal cut short before the portfolio kept it: the file shows it done.
            event.kind = EventKind::Renewed;
            event.detail = renewal->detail;
        } else if (isNew) {
            event.kind = EventKind::Found;
        } else if (differs) {
            event.kind = EventKind::ChangedOutside;
            event.detail = changeJson(earlier->texts, earlier->ids, record.texts, record.ids);
        }
        if (isNew || differs || event.kind == EventKind::Renewed)
            if (auto added = portfolio.addEvent(std::move(event)); !added.ok())
                return added;
    } else {
        countStatus(counts, record.status);
        if (isNew)
            if (auto added = portfolio.addEvent({{}, {}, file.path, EventKind::Found, {}}); !added.ok())
                return added;
        // A file that no longer opens keeps what it held when it last did.
        if (!isNew) {
            record.texts = earlier->texts;
            record.ids = earlier->ids;
        }
    }
    if (renewal) {
        const bool done = record.status == LicenseStatus::Opened && renewal->texts == record.texts;
        (done ? counts.renewedEarlier : counts.notRenewedEarlier).push_back(file.path);
        if (auto removed = portfolio.removePending(file.path); !removed.ok())
            return removed;
    }
    return portfolio.putLicense(record);
}

StoreOutcome scanFolders(Portfolio &portfolio, const ScanOptions &options, ScanCounts &counts)
{
    std::vector<std::string> folders;
    if (auto read = portfolio.folders(folders); !read.ok())
        return read;
    std::vector<FoundFile> found;
    for (const auto &folder : folders) {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            walk(fd, folder, found);
    }
    // Two watched folders, one inside the other, find the same files.
    std::sort(found.begin(), found.end(), [](const FoundFile &a, const FoundFile &b) { return a.path < b.path; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const FoundFile &a, const FoundFile &b) { return a.path == b.path; }),
                found.end());

    // Only what tells whether a file must be read again; a record whole only for a file that is.
    // Both lists are in path order, and are walked side by side.
    std::vector<Portfolio::LicenseStamp> known;
    if (auto read = portfolio.licenseStamps(known); !read.ok())
        return read;
    std::vector<bool> seen(known.size());
    LicenseKeyring keyring;
    if (auto read = keyring.load(portfolio); !read.ok())
        return read;
    const int64_t newestPassword = keyring.newestPasswordId();
    std::vector<Portfolio::PendingRenewal> pendingList;
    if (auto read = portfolio.pending(pendingList); !read.ok())
        return read;
    std::map<std::string, Portfolio::PendingRenewal> pending;
    for (auto &renewal : pendingList)
        pending.emplace(renewal.path, std::move(renewal));

    std::size_t next = 0;
    int done = 0;
    for (const FoundFile &file : found) {
        while (next < known.size() && known[next].path < file.path)
            ++next;
        const bool isNew = next == known.size() || known[next].path != file.path;
        const Portfolio::LicenseStamp *before = isNew ? nullptr : &known[next];
        if (!isNew)
            seen[next] = true;
        const auto renewal = pending.find(file.path);
        const bool retryLocked =
            !isNew && before->status == LicenseStatus::Locked && newestPassword > before->passwordsTried;
        if (!isNew && !options.full && !retryLocked && renewal == pending.end() && before->stamp == file.stamp &&
            before->status != LicenseStatus::Missing) {
            countStatus(counts, before->status);
        } else {
            std::optional<LicenseRecord> earlier;
            if (!isNew)
                if (auto read = portfolio.license(file.path, earlier); !read.ok())
                    return read;
            if (auto recorded = recordFile(portfolio, keyring, file, earlier,
                                           renewal == pending.end() ? nullptr : &renewal->second, counts);
                !recorded.ok())
                return recorded;
        }
        if (options.progress)
            options.progress(++done, static_cast<int>(found.size()));
    }

    if (auto kept = keyring.keep(portfolio); !kept.ok())
        return kept;
    counts.derivations = keyring.derivations();

    for (std::size_t at = 0; at < known.size(); ++at) {
        if (seen[at] || known[at].status == LicenseStatus::Missing)
            continue;
        const std::string &path = known[at].path;
        std::optional<LicenseRecord> record;
        if (auto read = portfolio.license(path, record); !read.ok())
            return read;
        if (!record)
            continue;
        record->status = LicenseStatus::Missing;
        record->problem.clear();
        ++counts.missing;
        if (auto put = portfolio.putLicense(*record); !put.ok())
            return put;
        if (auto added = portfolio.addEvent({{}, {}, path, EventKind::Removed, {}}); !added.ok())
            return added;
        if (pending.count(path)) {
            counts.notRenewedEarlier.push_back(path);
            if (auto removed = portfolio.removePending(path); !removed.ok())
                return removed;
        }
    }
    return StoreOutcome::success();
}

} // namespace

StoreOutcome scanPortfolio(Portfolio &portfolio, const ScanOptions &options, ScanCounts &counts)
{
    counts = {};
    return portfolio.inOneTransaction([&] { return scanFolders(portfolio, options, counts); });
}
