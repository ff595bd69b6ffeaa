#include "portfolio/portfolio_scan.h"

#include "license_model/license_session.h"
#include "portfolio/license_change_json.h"
#include "portfolio/new_file_event.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <thread>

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

void readLicense(LicenseKeyring &keyring, int64_t preferred, LicenseRecord &record, LicenseValues &values)
{
    record.texts.clear();
    record.ids.clear();
    record.passwordId = 0;
    record.isSigned = false;
    record.signer.clear();
    record.signedAt = 0;
    record.passwordsTried = keyring.newestPasswordId();
    LicenseSession session;
    int64_t openedBy = 0;
    LicenseOutcome outcome = keyring.open(session, record.path, preferred, openedBy);
    if (outcome.code == VL_ERR_PASSWORD) {
        record.status = LicenseStatus::Locked;
        record.problem = keyring.hasPasswords() ? "no known password opens it" : "no password is known";
        return;
    }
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
    record.signedAt = signature.signedAt;
}

namespace {

struct FileToRead {
    LicenseRecord record; // path and stamp set
    int64_t preferred = 0;
};

// Reads the files a scan reads again on a thread of its own, in order, while the scan's thread
// records those read before: reading a file is mostly the system's and the library's work (the
// file, guarded memory for its key, decryption), recording it SQLite's, and the two run side by
// side. The keyring is the reader's until it goes.
class FileReader {
public:
    FileReader(LicenseKeyring &keyring, std::vector<FileToRead> &files)
        : m_keyring(keyring), m_files(files), m_thread([this](std::stop_token stop) { run(stop); })
    {
    }
    // Stops and waits for the reading, wherever it is.
    ~FileReader() = default;

    // The next file, once read, its values made texts here, where they are used and freed: the
    // reading thread is the one the scan waits for. What the reading threw is thrown here.
    LicenseRecord take()
    {
        std::unique_lock lock(m_mutex);
        m_readChanged.wait(lock, [&] { return m_taken < m_read || m_failure; });
        if (m_taken >= m_read)
            std::rethrow_exception(m_failure);
        LicenseRecord record = std::move(m_files[m_taken].record);
        const LicenseValues values = std::move(m_values[m_taken % kAhead]);
        ++m_taken;
        lock.unlock();
        m_takenChanged.notify_one();
        if (record.status == LicenseStatus::Opened)
            recordValues(record, values);
        return record;
    }

private:
    // Files read ahead of the recording at most, which bounds the memory records hold.
    static constexpr std::size_t kAhead = 256;
    // Files read between two hand-overs, each of which may wake the scan's thread.
    static constexpr std::size_t kHandOver = 16;

    void run(std::stop_token stop)
    {
        try {
            for (std::size_t at = 0; at < m_files.size(); ++at) {
                {
                    std::unique_lock lock(m_mutex);
                    if (!m_takenChanged.wait(lock, stop, [&] { return at < m_taken + kAhead; }))
                        return;
                }
                readLicense(m_keyring, m_files[at].preferred, m_files[at].record, m_values[at % kAhead]);
                if ((at + 1) % kHandOver == 0 || at + 1 == m_files.size()) {
                    {
                        const std::lock_guard lock(m_mutex);
                        m_read = at + 1;
                    }
                    m_readChanged.notify_one();
                }
            }
        } catch (...) {
            {
                const std::lock_guard lock(m_mutex);
                m_failure = std::current_exception();
            }
            m_readChanged.notify_one();
        }
    }

    LicenseKeyring &m_keyring;
    std::vector<FileToRead> &m_files;
    std::array<LicenseValues, kAhead> m_values; // those of the files read and not yet taken, by position
    std::mutex m_mutex;
    std::condition_variable_any m_readChanged, m_takenChanged;
    std::size_t m_read = 0;  // files read, handed over
    std::size_t m_taken = 0; // files taken by take
    std::exception_ptr m_failure;
    std::jthread m_thread; // last: started once the rest is made, and stopped and joined first
};

// A file found now and read (record), and what was recorded of it before (earlier, which a scan
// reads only for a file it reads again; none for a new file): counted and recorded, with its event.
StoreOutcome recordFile(Portfolio &portfolio, const std::vector<WatchedFolder> &watched, LicenseRecord &record,
                        const std::optional<LicenseRecord> &earlier, const Portfolio::PendingRenewal *renewal,
                        ScanCounts &counts)
{
    const bool isNew = !earlier;
    if (record.status == LicenseStatus::Opened) {
        const bool differs = !isNew && !earlier->texts.empty() && valuesDiffer(*earlier, record);
        if (isNew || earlier->texts.empty())
            ++(isNew ? counts.added : counts.changed);
        else
            ++(differs ? counts.changed : counts.unchanged);
        PortfolioEvent event;
        event.path = record.path;
        if (renewal && renewal->texts == record.texts) {
            // A renewal cut short before the portfolio kept it: the file shows it done.
            event.kind = EventKind::Renewed;
            event.detail = renewal->detail;
        } else if (isNew) {
            event = newFileEvent(watched, record);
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
            if (auto added = portfolio.addEvent(newFileEvent(watched, record)); !added.ok())
                return added;
        // A file that no longer opens keeps what it held when it last did.
        if (!isNew) {
            record.texts = earlier->texts;
            record.ids = earlier->ids;
        }
    }
    if (renewal) {
        const bool done = record.status == LicenseStatus::Opened && renewal->texts == record.texts;
        (done ? counts.renewedEarlier : counts.notRenewedEarlier).push_back(record.path);
        if (auto removed = portfolio.removePending(record.path); !removed.ok())
            return removed;
    }
    return portfolio.putLicense(record);
}

StoreOutcome scanFolders(Portfolio &portfolio, const ScanOptions &options, ScanCounts &counts)
{
    std::vector<WatchedFolder> watched;
    if (auto read = portfolio.watchedFolders(watched); !read.ok())
        return read;
    std::vector<FoundFile> found;
    for (const auto &folder : watched) {
        const int fd = ::open(folder.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0)
            walk(fd, folder.path, found);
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

    // What each file is, and which are read again: those are read in order by a FileReader while
    // this thread records every file in order.
    struct Look {
        const Portfolio::LicenseStamp *before = nullptr; // null for a new file
        const Portfolio::PendingRenewal *renewal = nullptr;
        bool read = false;
    };
    std::vector<Look> looks(found.size());
    std::vector<FileToRead> reads;
    std::size_t next = 0;
    for (std::size_t at = 0; at < found.size(); ++at) {
        const FoundFile &file = found[at];
        Look &look = looks[at];
        while (next < known.size() && known[next].path < file.path)
            ++next;
        if (next < known.size() && known[next].path == file.path) {
            look.before = &known[next];
            seen[next] = true;
        }
        if (const auto renewal = pending.find(file.path); renewal != pending.end())
            look.renewal = &renewal->second;
        const Portfolio::LicenseStamp *before = look.before;
        const bool retryLocked =
            before && before->status == LicenseStatus::Locked && newestPassword > before->passwordsTried;
        look.read = !before || options.full || retryLocked || look.renewal || before->stamp != file.stamp ||
                    before->status == LicenseStatus::Missing;
        if (look.read) {
            FileToRead &read = reads.emplace_back();
            read.record.path = file.path;
            read.record.stamp = file.stamp;
            read.preferred = before ? before->passwordId : 0;
        }
    }

    const auto recordAll = [&]() -> StoreOutcome {
        std::optional<FileReader> reader;
        if (!reads.empty())
            reader.emplace(keyring, reads);
        int done = 0;
        for (const Look &look : looks) {
            if (options.stopRequested && options.stopRequested()) {
                counts.stopped = true;
                break;
            }
            if (!look.read) {
                countStatus(counts, look.before->status);
            } else {
                LicenseRecord record = reader->take();
                std::optional<LicenseRecord> earlier;
                if (look.before)
                    if (auto read = portfolio.license(record.path, earlier); !read.ok())
                        return read;
                if (auto recorded = recordFile(portfolio, watched, record, earlier, look.renewal, counts);
                    !recorded.ok())
                    return recorded;
            }
            if (options.progress)
                options.progress(++done, static_cast<int>(found.size()));
        }
        return StoreOutcome::success();
    };
    // A first scan records every license new: the searches' indexes are made once it is done.
    if (auto recorded = known.empty() ? portfolio.withIndexesMadeAfter(recordAll) : recordAll(); !recorded.ok())
        return recorded;

    if (auto kept = keyring.keep(portfolio); !kept.ok())
        return kept;
    counts.derivations = keyring.derivations();
    if (counts.stopped)
        return StoreOutcome::success();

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
