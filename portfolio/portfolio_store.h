#pragma once

#include "license_model/field_catalogue.h"
#include "license_model/license_values.h"
#include "license_model/secret_buffer.h"
#include "portfolio/license_text_index.h"
#include "portfolio/portfolio_storage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class SqlStatement;
class SqlStatementCache;
struct sqlite3;

// An issuer's licenses as a whole: the folders watched for license files, the passwords known to
// open them, what the last scan read of each, and the history of every change. The database lives
// in a PortfolioStorage; nothing here knows how it is kept, or who asks.

// What the last look at a license file found.
enum class LicenseStatus {
    Opened,     // a known password opened it: its values are recorded
    Locked,     // no known password opens it
    Unreadable, // the system refused to let it be read (permission)
    Damaged,    // not a license file, truncated, malformed, or of a newer format
    Missing,    // no longer there
};

// "opened", "locked", "unreadable", "damaged", "missing".
std::string statusWord(LicenseStatus status);

// What a file looks like from outside, read without opening it: a file whose stamp is unchanged
// is taken to hold what it held.
struct FileStamp {
    int64_t device = 0;
    int64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0; // st_ctime: a rename or chmod, which leave the other times

    bool operator==(const FileStamp &) const = default;
};

struct LicenseRecord {
    std::string path; // absolute, as the scan found it
    FileStamp stamp;
    LicenseStatus status = LicenseStatus::Missing;
    std::string problem; // why it is locked, unreadable or damaged, in the library's words
    bool isSigned = false;
    std::string signer; // the key ID of a signed license
    // When a signature of the 1.3 library says the license was signed, seconds since 1970 UTC; 0
    // for none. Set by reading the file (readLicense), not kept in the portfolio.
    int64_t signedAt = 0;
    int64_t passwordId = 0;     // the known password that opened it, 0 for none
    int64_t passwordsTried = 0; // passwords up to this id were tried on a locked file
    // Every variable's value as text (fieldValueText), in allFields() order; empty for a file
    // never opened. A missing file keeps what it last held.
    std::vector<std::string> texts;
    std::vector<int32_t> ids;
    int64_t id = 0; // the portfolio's number for the license, for as long as it knows it

    // The value of field, or empty.
    std::string text(FieldRef field) const;
};

// Where field's text stands in a record's texts (allFields() order); -1 for no such field.
int fieldPosition(FieldRef field);

// The texts and IDs of values, as a record keeps them.
void recordValues(LicenseRecord &record, const LicenseValues &values);

// A date's text ("12/31/2030") as an ISO date ("2030-12-31"); empty for 0/0/0 and for a date the
// calendar has not.
std::string isoDate(const std::string &dateText);
// Today's local date, ISO.
std::string todayIso();
// An ISO date moved by days; empty for a text that is not one.
std::string addDays(const std::string &iso, int64_t days);

// The licenses a question is about. All that are given must hold.
struct LicenseQuery {
    struct Contains {
        FieldRef field;
        std::string text; // ASCII case folded on both sides
    };
    // The earlier of the Soft and Hard Expiration Date that are set lies from today to today + days.
    std::optional<int> expiringDays;
    // A Hard Expiration Date that is set lies before today.
    bool expired = false;
    std::optional<int32_t> computerId; // the license lists it
    std::vector<Contains> contains;
    // Each text lies in the Company Name, the User Name or the serial (char.8), ASCII case folded.
    std::vector<std::string> anyText;
    std::vector<LicenseStatus> statuses; // one of these, when any is given
    std::optional<bool> isSigned;
    std::vector<std::string> paths; // these licenses only
    std::string today;              // ISO; empty for todayIso()
};

// What a list of licenses is sorted by: texts with their case folded, dates as dates (a date that
// is not set first), the signer's key ID (unsigned first); then by path.
enum class LicenseColumn { Path, Status, Company, User, Serial, SoftExpiration, HardExpiration, Signer };
struct LicenseOrder {
    LicenseColumn column = LicenseColumn::Path;
    bool descending = false; // the path that breaks ties is reversed too
};

// Found: a file that was there when its folder was first watched (or whose making is not known);
// Issued: a new file made after that; ChangedOutside: values changed by another program;
// Renewed and Changed: values changed through the portfolio; Removed: a file gone.
enum class EventKind { Found, ChangedOutside, Renewed, Removed, Issued, Changed };
// "found", "changed outside", "renewed", "removed", "issued", "changed".
std::string eventWord(EventKind kind);

// A watched folder and since when: nanoseconds since 1970 UTC, 0 when not known (a folder watched
// before the portfolio kept the time).
struct WatchedFolder {
    std::string path;
    int64_t sinceNs = 0;
};

struct PortfolioEvent {
    std::string time; // ISO 8601 UTC, "2026-12-17T23:50:01Z"; empty when added: now
    std::string user; // the system user; empty when added: this process's
    std::string path;
    EventKind kind = EventKind::Found;
    std::string detail; // JSON: what changed, {"changed": [{"key", "caption", "before", "after"}], ...}
};

// A known license password, in guarded memory.
struct KnownPassword {
    int64_t id = 0;
    SecretBuffer secret;
};

// A key derived from a known password for one key identity (library 1.3), in guarded memory.
struct DerivedKey {
    std::string identity;
    int64_t passwordId = 0;
    SecretBuffer key;
};

class Portfolio {
public:
    explicit Portfolio(std::unique_ptr<PortfolioStorage> storage);

    // Makes the tables of a new portfolio, or checks an opened one's; run once before the rest.
    StoreOutcome prepareNew();
    StoreOutcome prepareOpened();

    PortfolioStorage &storage() { return *m_storage; }

    // Saves; when another program saved since, reloads, runs redo (which makes this command's
    // changes again on the newer version) and saves again, up to tries times in all.
    StoreOutcome save(const std::function<StoreOutcome()> &redo = {}, int tries = 3);

    // Makes the changes run makes in one transaction, each statement prepared once for all of
    // them (a scan records thousands of licenses, a few statements each): all kept when run
    // succeeds, none when it fails. Within a transaction already begun, run is simply run. run
    // does not save.
    StoreOutcome inOneTransaction(const std::function<StoreOutcome()> &run);
    // Runs run, which adds many licenses, in one transaction with the searches' indexes made once
    // it is done instead of kept in order as each row comes. A failure leaves them as they were
    // once the transaction is rolled back (inOneTransaction's own, or its caller's when one was
    // begun already). Only for a portfolio that holds few licenses yet: run's own lookups go
    // without them.
    StoreOutcome withIndexesMadeAfter(const std::function<StoreOutcome()> &run);

    // ---- Watched folders: absolute and normalised (normalFolder).
    StoreOutcome folders(std::vector<std::string> &folders);
    // The same, in path order, with the time each was first watched.
    StoreOutcome watchedFolders(std::vector<WatchedFolder> &folders);
    // Adds the folder, watched from now; a folder watched already keeps its time.
    StoreOutcome watch(const std::string &folder, bool &added);
    // Forgets the folder and the licenses in it that no other watched folder holds.
    StoreOutcome unwatch(const std::string &folder, bool &removed);

    // ---- License passwords
    StoreOutcome addPassword(std::string_view password, bool &added);
    StoreOutcome passwords(std::vector<KnownPassword> &passwords);
    // The number of licenses each password opened, by password, in the order they were added.
    StoreOutcome passwordUse(std::vector<std::pair<int64_t, int64_t>> &use);
    // The newest password's id, 0 for none.
    StoreOutcome newestPasswordId(int64_t &id);
    StoreOutcome derivedKeys(std::vector<DerivedKey> &keys);
    // Adds a key unless one for its identity and password is there.
    StoreOutcome addDerivedKey(const DerivedKey &key);

    // ---- Licenses
    StoreOutcome license(const std::string &path, std::optional<LicenseRecord> &record);
    // Adds or replaces the record of its path.
    StoreOutcome putLicense(const LicenseRecord &record);
    // Every license the query matches, in path order.
    StoreOutcome licenses(const LicenseQuery &query, std::vector<LicenseRecord> &records);
    StoreOutcome licensePaths(std::vector<std::string> &paths);
    // The ids of the licenses the query matches, in order: a window shows a long list by fetching
    // the rows of the part it shows (licensesByIds) rather than all of them.
    StoreOutcome licenseIds(const LicenseQuery &query, const LicenseOrder &order, std::vector<int64_t> &ids);
    // The licenses of ids, in that order; an id the portfolio no longer knows is left out.
    StoreOutcome licensesByIds(const std::vector<int64_t> &ids, std::vector<LicenseRecord> &records);
    // What a scan compares a file with before it reads it: a license's record without its values.
    struct LicenseStamp {
        std::string path;
        FileStamp stamp;
        LicenseStatus status = LicenseStatus::Missing;
        int64_t passwordId = 0;
        int64_t passwordsTried = 0;
    };
    // Every license's, in path order (that of std::string's operator<).
    StoreOutcome licenseStamps(std::vector<LicenseStamp> &stamps);

    // ---- History: kept forever.
    StoreOutcome addEvent(PortfolioEvent event);
    // Oldest first; path empty for every license, since an ISO date or empty.
    StoreOutcome events(const std::string &path, const std::string &since, std::vector<PortfolioEvent> &events);

    // ---- Renewals begun and not yet known to be done (a run cut short leaves them).
    struct PendingRenewal {
        std::string path;
        std::vector<std::string> texts; // the values the renewal writes, as a record keeps them
        std::string detail;             // the event's detail should it turn out done
    };
    StoreOutcome addPending(const PendingRenewal &pending);
    StoreOutcome removePending(const std::string &path);
    StoreOutcome pending(std::vector<PendingRenewal> &pending);

private:
    StoreOutcome exec(const char *sql);
    // sql's statement: inOneTransaction's, prepared once, while it runs; otherwise one of its own.
    // sql is a literal.
    SqlStatement statement(const char *sql);
    StoreOutcome fail(const std::string &what);
    StoreOutcome registerFunctions();
    // Gives a portfolio of schema 1 the folded copy of its texts.
    StoreOutcome addFoldedTexts();
    // Gives a portfolio of schema 2 the folders' watch times, unknown for those it has.
    StoreOutcome addWatchTimes();
    // Reads the computer IDs of records, by their ids.
    StoreOutcome addComputerIds(std::vector<LicenseRecord> &records);
    // The text index as the database stands, built again when anything was changed since it was
    // built (SQLite counts the connection's changes) or another version was loaded.
    StoreOutcome textIndex(const LicenseTextIndex *&index);

    std::unique_ptr<PortfolioStorage> m_storage;
    SqlStatementCache *m_statements = nullptr; // inOneTransaction's, while it runs
    std::optional<LicenseTextIndex> m_textIndex;
    sqlite3 *m_indexedConnection = nullptr; // the connection and its count of changes when it was built
    int64_t m_indexedChanges = 0;
};

// folder made absolute, "." and ".." and doubled or trailing slashes taken out; links are not
// resolved.
std::string normalFolder(const std::string &folder);

// Whether path lies in folder (both normalised), at any depth.
bool isUnder(const std::string &path, const std::string &folder);

// Nanoseconds since 1970 UTC as an ISO 8601 UTC time, "2026-12-17T23:50:01Z".
std::string isoTime(int64_t ns);

// The system user name of this process (looked up at the first call), or its uid in decimal.
const std::string &systemUserName();
