/*
 * Keeps a portfolio of license files in an SQLite database reached through a PortfolioStorage. It
 * makes or upgrades the schema, records each license with its folded texts and computer IDs, and
 * keeps folders, passwords, derived keys, history events and pending renewals. It answers filtered
 * and sorted queries about the licenses. prepareNew or prepareOpened must run on a connection
 * before anything else, since they register field_contains and turn on foreign keys. While
 * inOneTransaction runs, statement() hands out statements from one shared cache held in
 * m_statements. licenseIds joins an in-memory text index, rebuilt whenever the connection's change
 * count moves, with SQL for the other conditions, and save retries through a redo callback when
 * another program saved first.
 */
#include "portfolio/portfolio_store.h"

#include "license_model/field_names.h"
#include "portfolio/sql_statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>

// The place of field in allFields(), which is also its place in a record's texts and in the packed
// field_values blob. The list is copied once into a static and searched from the start; a field
// not in it gives -1.
int fieldPosition(FieldRef field)
{
    static const std::vector<FieldRef> all = allFields();
    const auto found = std::find(all.begin(), all.end(), field);
    return found == all.end() ? -1 : static_cast<int>(found - all.begin());
}

namespace {

// 2 added folded_texts, 3 the folders' watch times; an older portfolio is given them when opened.
constexpr int kSchemaVersion = 3;

// The promoted text columns case folded, in rows narrow enough that a text filter on one of them
// reads a few megabytes rather than the whole licenses table.
const char *const kFoldedTexts =
    "CREATE TABLE folded_texts(license_id INTEGER PRIMARY KEY REFERENCES licenses(id) ON DELETE CASCADE, "
    "company BLOB NOT NULL, user_name BLOB NOT NULL, serial_text BLOB NOT NULL)";

// The tables a new portfolio starts with. Each license is one row keyed by its unique path.
// field_values holds every field's text packed by packTexts, and the company, user, serial, number
// and date columns repeat some of those values so they can be indexed and sorted. Computer IDs
// keep their order through position and go with their license by cascade, which needs foreign_keys
// on (see registerFunctions). folded_texts is made separately from kFoldedTexts so that
// addFoldedTexts can use the same text when it upgrades an older database.
const char *const kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE folders(path BLOB PRIMARY KEY, watched_ns INTEGER);
CREATE TABLE passwords(id INTEGER PRIMARY KEY, secret BLOB NOT NULL UNIQUE);
CREATE TABLE derived_keys(identity BLOB NOT NULL, password_id INTEGER NOT NULL REFERENCES passwords(id),
                          key BLOB NOT NULL, PRIMARY KEY(identity, password_id));
CREATE TABLE licenses(
    id INTEGER PRIMARY KEY,
    path BLOB NOT NULL UNIQUE,
    device INTEGER NOT NULL, inode INTEGER NOT NULL, size INTEGER NOT NULL,
    mtime_ns INTEGER NOT NULL, ctime_ns INTEGER NOT NULL,
    status TEXT NOT NULL, problem BLOB,
    signed INTEGER NOT NULL, signer TEXT,
    password_id INTEGER, passwords_tried INTEGER NOT NULL,
    company BLOB, user_name BLOB, serial_text BLOB, serial_number INTEGER,
    allowed_users INTEGER, allowed_installations INTEGER,
    soft_expiration TEXT, hard_expiration TEXT,
    field_values BLOB);
CREATE TABLE computer_ids(license_id INTEGER NOT NULL REFERENCES licenses(id) ON DELETE CASCADE,
                          position INTEGER NOT NULL, computer_id INTEGER NOT NULL);
CREATE TABLE events(id INTEGER PRIMARY KEY, time TEXT NOT NULL, user BLOB NOT NULL, path BLOB NOT NULL,
                    kind TEXT NOT NULL, detail BLOB);
CREATE TABLE pending_renewals(path BLOB PRIMARY KEY, field_values BLOB NOT NULL, detail BLOB NOT NULL);
)sql";

// The indexes the searches and the history use, made with the tables and again after a first
// scan (Portfolio::withIndexesMadeAfter).
const char *const kIndexes = R"sql(
CREATE INDEX IF NOT EXISTS licenses_by_soft_expiration ON licenses(soft_expiration);
CREATE INDEX IF NOT EXISTS licenses_by_hard_expiration ON licenses(hard_expiration);
CREATE INDEX IF NOT EXISTS licenses_by_company ON licenses(company);
CREATE INDEX IF NOT EXISTS computer_ids_by_id ON computer_ids(computer_id);
CREATE INDEX IF NOT EXISTS computer_ids_by_license ON computer_ids(license_id);
CREATE INDEX IF NOT EXISTS events_by_path ON events(path);
)sql";
// Must name the same six indexes as kIndexes, or withIndexesMadeAfter would leave one kept up row
// by row or make one it never dropped. IF EXISTS lets this run when they are already gone.
const char *const kDropIndexes = R"sql(
DROP INDEX IF EXISTS licenses_by_soft_expiration;
DROP INDEX IF EXISTS licenses_by_hard_expiration;
DROP INDEX IF EXISTS licenses_by_company;
DROP INDEX IF EXISTS computer_ids_by_id;
DROP INDEX IF EXISTS computer_ids_by_license;
DROP INDEX IF EXISTS events_by_path;
)sql";

// Texts of a record in one blob: each followed by a NUL, which no value holds (the library stores
// no NUL in a character value).
std::string packTexts(const std::vector<std::string> &texts)
{
    // Reserves one byte per text for its NUL plus the texts' lengths. For example, {"ab", "", "c"}
    // reserves 3 + 3 = 6 bytes and packs to "ab\0\0c\0".
    std::string packed;
    std::size_t size = texts.size();
    for (const auto &text : texts)
        size += text.size();
    packed.reserve(size);
    for (const auto &text : texts) {
        packed += text;
        packed += '\0';
    }
    return packed;
}

// Inverse of packTexts: each NUL ends one text, so "ab\0\0c\0" gives "ab", "" and "c". Bytes after
// the last NUL are dropped, and an empty blob gives no texts at all, which textOf then reads as
// empty in every field.
std::vector<std::string> unpackTexts(std::string_view packed)
{
    std::vector<std::string> texts;
    std::size_t start = 0;
    // Each search starts just past the previous NUL, held in start.
    for (std::size_t at = packed.find('\0'); at != std::string_view::npos; at = packed.find('\0', start)) {
        texts.emplace_back(packed.substr(start, at - start));
        start = at + 1;
    }
    return texts;
}

// The text of field in record where it lies, or the empty text.
std::string_view textOf(const LicenseRecord &record, FieldRef field)
{
    // Gives the empty text both for a field outside allFields (-1) and for a record with fewer
    // texts, such as one with none because its file was not read. The view points into
    // record.texts and lives only as long as the record.
    const int at = fieldPosition(field);
    return at >= 0 && static_cast<std::size_t>(at) < record.texts.size() ? record.texts[static_cast<std::size_t>(at)]
                                                                         : std::string_view();
}

// The column of folded_texts that holds field, or null.
const char *foldedColumn(FieldRef field)
{
    // These three Character fields are the ones promoted to their own columns, in licenses and
    // folded_texts alike; putLicense and licenseIds test the same numbers. Any other field is
    // searched with field_contains over field_values.
    if (field == FieldRef{FieldKind::Character, 1})
        return "company";
    if (field == FieldRef{FieldKind::Character, 2})
        return "user_name";
    if (field == FieldRef{FieldKind::Character, 8})
        return "serial_text";
    return nullptr;
}

// field_contains(field_values, position, needle): the value at position of the packed texts holds
// needle, which is given case folded, with the value's case folded the same way (foldedCase's). It
// reads the row's blob where it lies: no copy, no allocation, for the filter runs on every row.
void fieldContainsFunction(sqlite3_context *context, int, sqlite3_value **arguments)
{
    // Argument 0 is the packed blob, 1 the field's position and 2 the needle. A NULL blob gives a
    // null pointer and zero bytes, so it is read as an empty blob.
    const auto *data = static_cast<const char *>(sqlite3_value_blob(arguments[0]));
    const std::string_view packed(data ? data : "", static_cast<std::size_t>(sqlite3_value_bytes(arguments[0])));
    const auto *needleData = static_cast<const char *>(sqlite3_value_blob(arguments[2]));
    const std::string_view needle(needleData ? needleData : "",
                                  static_cast<std::size_t>(sqlite3_value_bytes(arguments[2])));
    // A license without values (a file not read) holds the empty text in every field.
    std::string_view value;
    std::size_t start = 0;
    // Skips one NUL per position to find where the wanted text starts. With "ab\0cd\0" and
    // position 1, the first NUL is at 2, so start becomes 3 and position 0.
    int64_t position = sqlite3_value_int64(arguments[1]);
    // When the blob holds fewer texts than position, the loop stops with position still above
    // zero. A negative position never enters the loop and stays non-zero, and either way the value
    // stays empty.
    for (; position > 0; --position) {
        const auto end = packed.find('\0', start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    // Takes the text up to the next NUL only when exactly position NULs were passed. With
    // "ab\0cd\0" and position 1, the NUL at 5 gives "cd".
    if (const auto end = packed.find('\0', start); position == 0 && end != std::string_view::npos)
        value = packed.substr(start, end - start);
    // Only the value's bytes pass through std::tolower, one at a time; the needle is compared as
    // given, so it must already be folded by the caller, as whereClause does.
    const auto fold = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // An empty needle matches every row, even one whose value is missing; otherwise each start in
    // the value is tried in turn. With value "Acme Ltd" and needle "me l", the start at 2 folds
    // "me L" to "me l" and matches.
    bool found = needle.empty();
    for (std::size_t at = 0; !found && at + needle.size() <= value.size(); ++at) {
        std::size_t same = 0;
        while (same < needle.size() && fold(value[at + same]) == needle[same])
            ++same;
        found = same == needle.size();
    }
    sqlite3_result_int(context, found);
}

// Its order is the order of the indexes recordFrom reads: id last, at 13, where license() and
// licensesByIds also read it. Adding or moving a column means changing all of them together.
const char *const kLicenseColumns =
    "path, device, inode, size, mtime_ns, ctime_ns, status, problem, signed, signer, password_id, "
    "passwords_tried, field_values, id";

// The reverse of statusWord. A word it does not know reads as Damaged.
LicenseStatus statusFrom(std::string_view word)
{
    for (const auto status : {LicenseStatus::Opened, LicenseStatus::Locked, LicenseStatus::Unreadable,
                              LicenseStatus::Damaged, LicenseStatus::Missing})
        if (statusWord(status) == word)
            return status;
    return LicenseStatus::Damaged;
}

// The row must carry the columns of kLicenseColumns in that order. Computer IDs are not read here:
// license() and addComputerIds append them afterwards to the ids left empty.
LicenseRecord recordFrom(const SqlStatement &row)
{
    LicenseRecord record;
    record.path = row.bytes(0);
    record.stamp = {row.integer(1), row.integer(2), row.integer(3), row.integer(4), row.integer(5)};
    record.status = statusFrom(row.view(6));
    record.problem = row.bytes(7);
    record.isSigned = row.integer(8) != 0;
    record.signer = row.bytes(9);
    record.passwordId = row.integer(10);
    record.passwordsTried = row.integer(11);
    record.texts = unpackTexts(row.view(12));
    record.id = row.integer(13);
    return record;
}

// Formats in UTC with second precision. The thread_local cache means calls within the same second
// on one thread reuse the text, and each call returns a copy of it.
std::string nowIso()
{
    // A scan records thousands of events within a few seconds: each second is written out once.
    thread_local std::time_t written = -1;
    thread_local char text[32];
    if (const std::time_t now = std::time(nullptr); now != written) {
        std::tm parts{};
        gmtime_r(&now, &parts);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
        written = now;
    }
    return text;
}

// How many ids go into one IN list in licensesByIds and addComputerIds, which keeps each
// statement's text bounded. For example, 1200 ids take three statements, of 500, 500 and 200.
constexpr std::size_t kIdChunk = 500;

// A WHERE clause and the values of its parameters ("?"), in the order they stand.
struct QueryClause {
    // Kind chooses which member bindTo reads: number for Integer, text for both Text and Bytes.
    // The difference between the last two is whether the value is bound as text or as a blob.
    struct Parameter {
        enum class Kind { Integer, Text, Bytes } kind;
        int64_t number = 0;
        std::string text;
    };
    // Starts as the always-true "1", so each condition can simply append " AND ...". A clause
    // still equal to "1" has no conditions, which licenseIds tests for.
    std::string sql = "1";
    std::vector<Parameter> parameters;

    // Binds the parameters at places 1, 2, 3 in the order they were added. This matches SQL only
    // because whereClause names each placeholder ?N after the count of parameters already added.
    // The expiring range uses ?1 and ?2 twice each but binds them once.
    void bindTo(SqlStatement &statement) const
    {
        int at = 1;
        for (const auto &parameter : parameters) {
            if (parameter.kind == Parameter::Kind::Integer)
                statement.bind(at++, parameter.number);
            else if (parameter.kind == Parameter::Kind::Text)
                statement.bindText(at++, parameter.text);
            else
                statement.bindBytes(at++, parameter.text);
        }
    }
    // Each helper adds one parameter at the end, and it must be called right after the SQL that
    // names it.
    void integer(int64_t value) { parameters.push_back({Parameter::Kind::Integer, value, {}}); }
    void text(std::string value) { parameters.push_back({Parameter::Kind::Text, 0, std::move(value)}); }
    void bytes(std::string value) { parameters.push_back({Parameter::Kind::Bytes, 0, std::move(value)}); }
};

// True when the query has any free text, or a contains condition on one of the three promoted
// fields; licenseIds answers those from the text index.
bool hasFoldedConditions(const LicenseQuery &query)
{
    return !query.anyText.empty() || std::any_of(query.contains.begin(), query.contains.end(),
                                                 [](const auto &c) { return foldedColumn(c.field) != nullptr; });
}

// The query without the conditions folded_texts answers.
LicenseQuery withoutFoldedConditions(LicenseQuery query)
{
    // Works on a copy. A contains condition on any other field stays in, to be answered by
    // field_contains.
    query.anyText.clear();
    std::erase_if(query.contains, [](const auto &c) { return foldedColumn(c.field) != nullptr; });
    return query;
}

// Builds the WHERE clause for licenses and licenseIds. Each condition the query sets adds one AND
// term, with its values as numbered parameters.
QueryClause whereClause(const LicenseQuery &query)
{
    QueryClause where;
    // query.today lets the caller fix the day; otherwise the local date is used. Dates are stored
    // as fixed-width YYYY-MM-DD, so comparing them as text orders them by day.
    const std::string today = query.today.empty() ? todayIso() : query.today;
    // The earlier of the dates that are set is in range: either date in range and not after the
    // other, written as two ranges so that each date's index serves its half.
    if (query.expiringDays) {
        where.sql += " AND ((soft_expiration BETWEEN ?1 AND ?2 AND (hard_expiration IS NULL OR soft_expiration <= "
                     "hard_expiration)) OR (hard_expiration BETWEEN ?1 AND ?2 AND (soft_expiration IS NULL OR "
                     "hard_expiration <= soft_expiration)))";
        where.text(today);
        where.text(addDays(today, *query.expiringDays));
    }
    // Numbered parameters above take the first two places; the rest follow them in order.
    const auto next = [&] { return "?" + std::to_string(where.parameters.size() + 1); };
    // Only the hard date counts as expiry here. Its placeholder follows any from expiringDays:
    // with both conditions set, today is bound at ?1 and ?2 twice over, and this one takes ?3.
    if (query.expired) {
        where.sql += " AND hard_expiration IS NOT NULL AND hard_expiration < " + next();
        where.text(today);
    }
    // Served by the computer_ids_by_id index.
    if (query.computerId) {
        where.sql += " AND id IN (SELECT license_id FROM computer_ids WHERE computer_id = " + next() + ")";
        where.integer(*query.computerId);
    }
    // A promoted field is searched with instr in the narrow folded_texts rows; any other field is
    // searched with field_contains, with its position written into the SQL as a number. A field
    // not in allFields gets position -1, and it then matches only an empty needle. Either way the
    // needle is folded with foldedCase.
    for (const auto &contains : query.contains) {
        if (const char *column = foldedColumn(contains.field))
            where.sql += std::string(" AND id IN (SELECT license_id FROM folded_texts WHERE instr(") + column + ", " +
                         next() + ") > 0)";
        else
            where.sql += " AND field_contains(field_values, " + std::to_string(fieldPosition(contains.field)) + ", " +
                         next() + ")";
        where.bytes(foldedCase(contains.text));
    }
    // One placeholder is named three times, so a text matches when it lies in any of the three
    // folded columns. Several texts must each match.
    for (const auto &text : query.anyText) {
        const std::string folded = next();
        where.sql += " AND id IN (SELECT license_id FROM folded_texts WHERE instr(company, " + folded +
                     ") > 0 OR instr(user_name, " + folded + ") > 0 OR instr(serial_text, " + folded + ") > 0)";
        where.bytes(foldedCase(text));
    }
    // Statuses are compared as the words statusWord writes.
    if (!query.statuses.empty()) {
        where.sql += " AND status IN (";
        for (std::size_t at = 0; at < query.statuses.size(); ++at) {
            where.sql += (at ? ", " : "") + next();
            where.text(statusWord(query.statuses[at]));
        }
        where.sql += ")";
    }
    // Set to either value, it filters by that value; left unset, both signed and unsigned licenses
    // pass.
    if (query.isSigned) {
        where.sql += " AND signed = " + next();
        where.integer(*query.isSigned ? 1 : 0);
    }
    // Paths are bound as blobs, as they are stored.
    if (!query.paths.empty()) {
        where.sql += " AND path IN (";
        for (std::size_t at = 0; at < query.paths.size(); ++at) {
            where.sql += (at ? ", " : "") + next();
            where.bytes(query.paths[at]);
        }
        where.sql += ")";
    }
    return where;
}

// Each license's id and what a column sorts it by, from the narrowest place that holds it: texts
// with their case folded, as they are searched; dates from their index.
const char *keySql(LicenseColumn column)
{
    // Company, user and serial sort by their folded text, the same form a search uses. The two
    // dates are read through their indexes, so licenses with no date give no row and keep an empty
    // key. Signer reads only signed licenses. Status sorts by its stored word. Signer, and any
    // other value, falls through to the last return.
    switch (column) {
    case LicenseColumn::Path:
        return "SELECT id, path FROM licenses";
    case LicenseColumn::Status:
        return "SELECT id, status FROM licenses";
    case LicenseColumn::Company:
        return "SELECT license_id, company FROM folded_texts";
    case LicenseColumn::User:
        return "SELECT license_id, user_name FROM folded_texts";
    case LicenseColumn::Serial:
        return "SELECT license_id, serial_text FROM folded_texts";
    case LicenseColumn::SoftExpiration:
        return "SELECT id, soft_expiration FROM licenses INDEXED BY licenses_by_soft_expiration "
               "WHERE soft_expiration IS NOT NULL";
    case LicenseColumn::HardExpiration:
        return "SELECT id, hard_expiration FROM licenses INDEXED BY licenses_by_hard_expiration "
               "WHERE hard_expiration IS NOT NULL";
    case LicenseColumn::Signer:
        break;
    }
    return "SELECT id, signer FROM licenses WHERE signed";
}

} // namespace

// The words stored in licenses.status and compared by passwordUse ('opened'). A changed word would
// make existing rows read as Damaged through statusFrom.
std::string statusWord(LicenseStatus status)
{
    switch (status) {
    case LicenseStatus::Opened:
        return "opened";
    case LicenseStatus::Locked:
        return "locked";
    case LicenseStatus::Unreadable:
        return "unreadable";
    case LicenseStatus::Damaged:
        return "damaged";
    case LicenseStatus::Missing:
        break;
    }
    return "missing";
}

// True only for a path strictly below folder. With folder "/srv/lic", "/srv/lic/a.lic" is under
// it, while "/srv/licenses/a" and "/srv/lic" itself are not. "/" holds every absolute path. The
// folder is expected without a trailing slash, as normalFolder gives it.
bool isUnder(const std::string &path, const std::string &folder)
{
    return folder == "/" ? path.starts_with("/")
                         : path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// Nanoseconds since the epoch, rounded down to whole seconds, written in UTC. Plain division would
// round toward zero, so a negative remainder takes one more second away. For example, -1 ns gives
// -1 s rather than 0, and 1500000000 ns gives 1 s.
std::string isoTime(int64_t ns)
{
    const std::time_t seconds = static_cast<std::time_t>(ns / 1000000000 - (ns % 1000000000 < 0 ? 1 : 0));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The words stored in events.kind; events() maps them back by comparing against each kind.
std::string eventWord(EventKind kind)
{
    switch (kind) {
    case EventKind::Found:
        return "found";
    case EventKind::Issued:
        return "issued";
    case EventKind::Changed:
        return "changed";
    case EventKind::ChangedOutside:
        return "changed outside";
    case EventKind::Renewed:
        return "renewed";
    case EventKind::Removed:
        break;
    }
    return "removed";
}

// A copy of textOf's view, so the result outlives the record.
std::string LicenseRecord::text(FieldRef field) const
{
    return std::string(textOf(*this, field));
}

// One text per field, in allFields order, so that textOf and field_contains find each field at
// fieldPosition. Earlier texts are dropped, and the computer IDs are taken from values.
void recordValues(LicenseRecord &record, const LicenseValues &values)
{
    static const std::vector<FieldRef> fields = allFields();
    record.texts.clear();
    record.texts.reserve(fields.size());
    for (const FieldRef field : fields)
        record.texts.push_back(fieldValueText(values, field));
    record.ids = values.ids;
}

// parseDateAsGiven's parts are read as month, day and year, at places 0, 1 and 2, and written as
// YYYY-MM-DD. A text that does not parse, or is not a real calendar day, gives the empty text.
std::string isoDate(const std::string &text)
{
    const auto date = parseDateAsGiven(text);
    if (!date || !isCalendarDate(*date))
        return {};
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", (*date)[2], (*date)[0], (*date)[1]);
    return iso;
}

// Today in local time, whereas nowIso and isoTime write UTC.
std::string todayIso()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &parts);
    return text;
}

// Moves an ISO date by whole days through sys_days, which carries over month and year ends; a
// negative count moves back. The last day of a 31-day month plus 1 gives the first of the next
// month. A text that does not parse, or is not a real date, gives the empty text.
std::string addDays(const std::string &iso, int64_t days)
{
    int year = 0;
    unsigned month = 0, day = 0;
    if (std::sscanf(iso.c_str(), "%d-%u-%u", &year, &month, &day) != 3)
        return {};
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok())
        return {};
    const std::chrono::year_month_day moved{std::chrono::sys_days(date) + std::chrono::days(days)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(moved.year()),
                  static_cast<unsigned>(moved.month()), static_cast<unsigned>(moved.day()));
    return text;
}

// A relative folder is made absolute against the working directory, "." and ".." parts are
// resolved, and trailing slashes are dropped, except for "/" itself. For example, "/srv/lic/"
// becomes "/srv/lic", the form isUnder expects.
std::string normalFolder(const std::string &folder)
{
    std::string normal = std::filesystem::absolute(folder).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Uses the effective user. When the user database has no entry for that user, the numeric id is
// written instead. The static is set up once even with several threads, as C++ guarantees for
// function statics.
const std::string &systemUserName()
{
    // Looked up once: every event names the user, and the lookup reads the user database.
    static const std::string name = [] {
        if (const passwd *user = getpwuid(geteuid()))
            return std::string(user->pw_name);
        return std::to_string(geteuid());
    }();
    return name;
}

// The portfolio owns the storage; every method reaches the database through its connection().
Portfolio::Portfolio(std::unique_ptr<PortfolioStorage> storage) : m_storage(std::move(storage)) {}

// The message joins the storage's name, what was being done, and the connection's last SQLite
// error. It must be called right after the failing call, before another call on the connection
// replaces that error.
StoreOutcome Portfolio::fail(const std::string &what)
{
    return StoreOutcome::failure(StoreError::Database,
                                 m_storage->name() + ": " + what + ": " + sqlite3_errmsg(m_storage->connection()));
}

// While inOneTransaction runs, statements come from its cache and are prepared once. The cache
// belongs to the connection it was made with, so when the storage now gives a different
// connection, a new statement is prepared instead.
SqlStatement Portfolio::statement(const char *sql)
{
    if (m_statements && m_statements->connection() == m_storage->connection())
        return m_statements->use(sql);
    return SqlStatement(m_storage->connection(), sql);
}

// Runs run as one transaction. A nested call, seen by the cache being set, or a call made while
// the connection is already inside a transaction, just runs within the outer one, which commits or
// rolls back for both. Otherwise it does BEGIN, runs, and COMMITs on success; on a failed outcome,
// a failed COMMIT or an exception, it rolls back.
StoreOutcome Portfolio::inOneTransaction(const std::function<StoreOutcome()> &run)
{
    sqlite3 *db = m_storage->connection();
    if (m_statements || !sqlite3_get_autocommit(db))
        return run();
    if (auto begun = exec("BEGIN"); !begun.ok())
        return begun;
    const auto rollBack = [db] {
        // A failed statement may have ended the transaction itself.
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    StoreOutcome outcome;
    try {
        // The cache lives only while run does. forget is declared after it, so it is destroyed
        // first and clears m_statements before the cache goes, whether the block ends by return or
        // by throw.
        SqlStatementCache statements(db);
        m_statements = &statements;
        struct Forget {
            SqlStatementCache *&statements;
            ~Forget() { statements = nullptr; }
        } forget{m_statements};
        outcome = run();
    } catch (...) {
        rollBack();
        throw;
    }
    // A failed COMMIT is rolled back too, and its failure is returned.
    if (outcome.ok())
        outcome = exec("COMMIT");
    if (!outcome.ok())
        rollBack();
    return outcome;
}

// Drops the indexes, runs the bulk change, then makes them again, all in one transaction. A
// failure rolls back the drop as well, so the indexes are never left missing.
StoreOutcome Portfolio::withIndexesMadeAfter(const std::function<StoreOutcome()> &run)
{
    // Keeping each index in order as every row comes costs more than one pass over the rows.
    return inOneTransaction([&] {
        if (auto dropped = exec(kDropIndexes); !dropped.ok())
            return dropped;
        if (auto ran = run(); !ran.ok())
            return ran;
        return exec(kIndexes);
    });
}

// sqlite3_exec runs each ;-separated statement in turn and stops at the first that fails, so
// kSchema and kIndexes go in one call.
StoreOutcome Portfolio::exec(const char *sql)
{
    if (sqlite3_exec(m_storage->connection(), sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        return fail("the database refused a change");
    return StoreOutcome::success();
}

// Both must be set on each connection, so both prepareNew and prepareOpened call this first.
// foreign_keys is what makes deleting a license also delete its computer_ids and folded_texts rows
// by cascade.
StoreOutcome Portfolio::registerFunctions()
{
    sqlite3 *db = m_storage->connection();
    if (sqlite3_create_function(db, "field_contains", 3, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                fieldContainsFunction, nullptr, nullptr) != SQLITE_OK)
        return fail("the database's functions");
    // Deleted rows (a password, a license's values) are overwritten, not left in free pages.
    return exec("PRAGMA secure_delete = ON; PRAGMA foreign_keys = ON;");
}

// For an empty database: the tables, their indexes, folded_texts, and the schema number in meta.
StoreOutcome Portfolio::prepareNew()
{
    if (auto registered = registerFunctions(); !registered.ok())
        return registered;
    if (auto made = exec(kSchema); !made.ok())
        return made;
    if (auto made = exec(kIndexes); !made.ok())
        return made;
    if (auto made = exec(kFoldedTexts); !made.ok())
        return made;
    SqlStatement version(m_storage->connection(), "INSERT INTO meta(key, value) VALUES ('schema', ?)");
    if (!version.bindText(1, std::to_string(kSchemaVersion)).run())
        return fail("the schema version");
    return StoreOutcome::success();
}

// Reads the schema number and brings an older portfolio up to date step by step: 1 gets
// folded_texts and then the watch times, and 2 gets the watch times only. A missing number means
// the database is no portfolio, and any other number than 3 is refused as a newer format.
StoreOutcome Portfolio::prepareOpened()
{
    if (auto registered = registerFunctions(); !registered.ok())
        return registered;
    SqlStatement version(m_storage->connection(), "SELECT value FROM meta WHERE key = 'schema'");
    if (!version.step())
        return StoreOutcome::failure(StoreError::Damaged, m_storage->name() + ": the database inside is no portfolio");
    const std::string found = version.bytes(0);
    if (found == "1") {
        if (auto added = addFoldedTexts(); !added.ok())
            return added;
        return addWatchTimes();
    }
    if (found == "2")
        return addWatchTimes();
    if (found != std::to_string(kSchemaVersion))
        return StoreOutcome::failure(StoreError::NewerFormat,
                                     m_storage->name() + ": written by a newer version (schema " + found + ")");
    return StoreOutcome::success();
}

// Fills one folded_texts row for each existing license, from its promoted columns folded with
// foldedCase, then records schema 2.
StoreOutcome Portfolio::addFoldedTexts()
{
    if (auto made = exec(kFoldedTexts); !made.ok())
        return made;
    SqlStatement rows(m_storage->connection(), "SELECT id, company, user_name, serial_text FROM licenses");
    while (rows.step()) {
        // A new insert is prepared for each row.
        SqlStatement insert(m_storage->connection(), "INSERT INTO folded_texts VALUES (?, ?, ?, ?)");
        if (!insert.bind(1, rows.integer(0))
                 .bindBytes(2, foldedCase(rows.bytes(1)))
                 .bindBytes(3, foldedCase(rows.bytes(2)))
                 .bindBytes(4, foldedCase(rows.bytes(3)))
                 .run())
            return fail("folding the licenses' texts");
    }
    if (!rows.ok())
        return fail("folding the licenses' texts");
    return exec("UPDATE meta SET value = '2' WHERE key = 'schema'");
}

// Adds the watched_ns column, which starts as NULL for existing folders and is read as 0 by
// watchedFolders, then records schema 3.
StoreOutcome Portfolio::addWatchTimes()
{
    // A database whose schema number was set back (by hand) may hold the column already.
    SqlStatement has(m_storage->connection(),
                     "SELECT count(*) FROM pragma_table_info('folders') WHERE name = 'watched_ns'");
    if (!has.step())
        return fail("reading the folders");
    if (has.integer(0) == 0)
        if (auto added = exec("ALTER TABLE folders ADD COLUMN watched_ns INTEGER"); !added.ok())
            return added;
    return exec("UPDATE meta SET value = '3' WHERE key = 'schema'");
}

// tries counts every save, the first one included. With tries 3: the first save comes back
// Changed, so the storage reloads, is prepared again, redo makes its changes again, and it saves;
// that may happen once more, and a third Changed is returned. Without redo, a Changed outcome is
// returned at once. The text index is dropped because the reloaded data may differ.
StoreOutcome Portfolio::save(const std::function<StoreOutcome()> &redo, int tries)
{
    StoreOutcome saved = m_storage->save();
    for (int attempt = 1; attempt < tries && saved.error == StoreError::Changed && redo; ++attempt) {
        m_textIndex.reset();
        if (auto reloaded = m_storage->reload(); !reloaded.ok())
            return reloaded;
        if (auto prepared = prepareOpened(); !prepared.ok())
            return prepared;
        if (auto again = redo(); !again.ok())
            return again;
        saved = m_storage->save();
    }
    return saved;
}

// Sorted by path, as bytes.
StoreOutcome Portfolio::folders(std::vector<std::string> &folders)
{
    folders.clear();
    SqlStatement rows(m_storage->connection(), "SELECT path FROM folders ORDER BY path");
    while (rows.step())
        folders.push_back(rows.bytes(0));
    return rows.ok() ? StoreOutcome::success() : fail("reading the folders");
}

// A folder added before schema 3 has no watch time and reads as 0.
StoreOutcome Portfolio::watchedFolders(std::vector<WatchedFolder> &folders)
{
    folders.clear();
    SqlStatement rows(m_storage->connection(), "SELECT path, coalesce(watched_ns, 0) FROM folders ORDER BY path");
    while (rows.step())
        folders.push_back({rows.bytes(0), rows.integer(1)});
    return rows.ok() ? StoreOutcome::success() : fail("reading the folders");
}

// The time is taken in nanoseconds since the epoch. A folder already watched keeps its first time,
// and sqlite3_changes is 0 for that ignored insert, so added is false.
StoreOutcome Portfolio::watch(const std::string &folder, bool &added)
{
    const auto now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    SqlStatement insert(m_storage->connection(), "INSERT OR IGNORE INTO folders(path, watched_ns) VALUES (?, ?)");
    if (!insert.bindBytes(1, folder).bind(2, static_cast<int64_t>(now.count())).run())
        return fail("adding a folder");
    added = sqlite3_changes(m_storage->connection()) > 0;
    return StoreOutcome::success();
}

// Removes the folder, then forgets each license below it that no remaining folder also holds. For
// example, unwatching "/a" while "/a/b" stays watched keeps "/a/b/x.lic". The cascade takes their
// computer IDs and folded texts as well. removed tells only whether the folder itself was present.
StoreOutcome Portfolio::unwatch(const std::string &folder, bool &removed)
{
    SqlStatement remove(m_storage->connection(), "DELETE FROM folders WHERE path = ?");
    if (!remove.bindBytes(1, folder).run())
        return fail("removing a folder");
    removed = sqlite3_changes(m_storage->connection()) > 0;
    std::vector<std::string> still;
    if (auto read = folders(still); !read.ok())
        return read;
    std::vector<std::string> paths;
    if (auto read = licensePaths(paths); !read.ok())
        return read;
    for (const auto &path : paths) {
        if (!isUnder(path, folder) ||
            std::any_of(still.begin(), still.end(), [&](const std::string &other) { return isUnder(path, other); }))
            continue;
        SqlStatement forget(m_storage->connection(), "DELETE FROM licenses WHERE path = ?");
        if (!forget.bindBytes(1, path).run())
            return fail("forgetting a license");
    }
    return StoreOutcome::success();
}

// secret is UNIQUE, so a password already known is ignored and added is false.
StoreOutcome Portfolio::addPassword(std::string_view password, bool &added)
{
    SqlStatement insert(m_storage->connection(), "INSERT OR IGNORE INTO passwords(secret) VALUES (?)");
    if (!insert.bindBytes(1, password).run())
        return fail("adding a password");
    added = sqlite3_changes(m_storage->connection()) > 0;
    return StoreOutcome::success();
}

// Ordered by id, which is the order the passwords were added in. A secret the SecretBuffer will
// not take fails the whole read as damaged.
StoreOutcome Portfolio::passwords(std::vector<KnownPassword> &passwords)
{
    passwords.clear();
    SqlStatement rows(m_storage->connection(), "SELECT id, secret FROM passwords ORDER BY id");
    while (rows.step()) {
        KnownPassword known{rows.integer(0), SecretBuffer()};
        if (!known.secret.append(rows.view(1)))
            return StoreOutcome::failure(StoreError::Damaged, m_storage->name() + ": a stored password is too long");
        passwords.push_back(std::move(known));
    }
    return rows.ok() ? StoreOutcome::success() : fail("reading the passwords");
}

// One pair per password, (id, number of opened licenses it opens). A password that opens nothing
// is listed with 0.
StoreOutcome Portfolio::passwordUse(std::vector<std::pair<int64_t, int64_t>> &use)
{
    use.clear();
    SqlStatement rows(m_storage->connection(),
                      "SELECT p.id, (SELECT count(*) FROM licenses l WHERE l.password_id = p.id AND l.status = "
                      "'opened') FROM passwords p ORDER BY p.id");
    while (rows.step())
        use.emplace_back(rows.integer(0), rows.integer(1));
    return rows.ok() ? StoreOutcome::success() : fail("reading the passwords");
}

// 0 when there are no passwords, since coalesce turns the NULL max into 0.
StoreOutcome Portfolio::newestPasswordId(int64_t &id)
{
    SqlStatement row(m_storage->connection(), "SELECT coalesce(max(id), 0) FROM passwords");
    id = row.step() ? row.integer(0) : 0;
    return row.ok() ? StoreOutcome::success() : fail("reading the passwords");
}

// Each key is copied into a SecretBuffer; one the buffer will not take fails the read as damaged.
StoreOutcome Portfolio::derivedKeys(std::vector<DerivedKey> &keys)
{
    keys.clear();
    SqlStatement rows(m_storage->connection(),
                      "SELECT identity, password_id, key FROM derived_keys ORDER BY password_id, identity");
    while (rows.step()) {
        DerivedKey key{rows.bytes(0), rows.integer(1), SecretBuffer()};
        if (!key.key.append(rows.view(2)))
            return StoreOutcome::failure(StoreError::Damaged, m_storage->name() + ": a stored key is too long");
        keys.push_back(std::move(key));
    }
    return rows.ok() ? StoreOutcome::success() : fail("reading the derived keys");
}

// Uses statement(), so it is prepared once inside a transaction. The pair (identity, password_id)
// is the key, so a second key for the same pair is ignored and the first is kept.
StoreOutcome Portfolio::addDerivedKey(const DerivedKey &key)
{
    SqlStatement insert = statement("INSERT OR IGNORE INTO derived_keys(identity, password_id, key) VALUES (?, ?, ?)");
    insert.bindBytes(1, key.identity).bind(2, key.passwordId).bindBytes(3, key.key.view());
    return insert.run() ? StoreOutcome::success() : fail("adding a derived key");
}

// Leaves record empty, with success, when no license has this path.
StoreOutcome Portfolio::license(const std::string &path, std::optional<LicenseRecord> &record)
{
    // A scan reads the record of every file that changed: one statement, prepared once.
    static const std::string byPath = std::string("SELECT ") + kLicenseColumns + " FROM licenses WHERE path = ?";
    // byPath is a function static, so its text is built once and the same pointer is passed on
    // every call.
    SqlStatement row = statement(byPath.c_str());
    if (!row.bindBytes(1, path).step()) {
        if (!row.ok())
            return fail("reading the licenses");
        record.reset();
        return StoreOutcome::success();
    }
    LicenseRecord found = recordFrom(row);
    // The IDs are read in their stored position order, which keeps the order the license file
    // gives them.
    SqlStatement computers = statement("SELECT computer_id FROM computer_ids WHERE license_id = ? ORDER BY position");
    computers.bind(1, row.integer(13));
    while (computers.step())
        found.ids.push_back(static_cast<int32_t>(computers.integer(0)));
    if (!computers.ok())
        return fail("reading the computer IDs");
    record = std::move(found);
    return StoreOutcome::success();
}

// One upsert on path. Its parameters are numbered, so the UPDATE part reuses the values bound for
// the INSERT.
StoreOutcome Portfolio::putLicense(const LicenseRecord &record)
{
    SqlStatement upsert = statement(
        "INSERT INTO licenses(path, device, inode, size, mtime_ns, ctime_ns, status, problem, signed, signer, "
        "password_id, passwords_tried, company, user_name, serial_text, serial_number, allowed_users, "
        "allowed_installations, soft_expiration, hard_expiration, field_values) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
        "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21) ON CONFLICT(path) DO UPDATE SET device "
        "= ?2, inode = ?3, size = ?4, mtime_ns = ?5, ctime_ns = ?6, status = ?7, problem = ?8, signed = ?9, signer = "
        "?10, password_id = ?11, passwords_tried = ?12, company = ?13, user_name = ?14, serial_text = ?15, "
        "serial_number = ?16, allowed_users = ?17, allowed_installations = ?18, soft_expiration = ?19, "
        "hard_expiration = ?20, field_values = ?21");
    // A field whose text is not a decimal number is stored as 0.
    const auto number = [&](FieldRef field) { return parseDecimal(textOf(record, field)).value_or(0); };
    upsert.bindBytes(1, record.path)
        .bind(2, record.stamp.device)
        .bind(3, record.stamp.inode)
        .bind(4, record.stamp.size)
        .bind(5, record.stamp.modifiedNs)
        .bind(6, record.stamp.changedNs)
        .bindText(7, statusWord(record.status))
        .bindBytes(8, record.problem)
        .bind(9, record.isSigned ? 1 : 0)
        .bindTextOrNull(10, record.signer)
        .bind(11, record.passwordId)
        .bind(12, record.passwordsTried);
    // The same three Character fields as foldedColumn. Below, Number fields 1, 5 and 7 fill
    // serial_number, allowed_users and allowed_installations, and Date fields 1 and 2 fill the
    // soft and hard expiration dates.
    const FieldRef company{FieldKind::Character, 1}, userName{FieldKind::Character, 2}, serial{FieldKind::Character, 8};
    // A file that cannot be read has no values: its parameters stay unbound, NULL.
    if (!record.texts.empty()) {
        upsert.bindBytes(13, textOf(record, company))
            .bindBytes(14, textOf(record, userName))
            .bindBytes(15, textOf(record, serial))
            .bind(16, number({FieldKind::Number, 1}))
            .bind(17, number({FieldKind::Number, 5}))
            .bind(18, number({FieldKind::Number, 7}))
            .bindTextOrNull(19, isoDate(std::string(textOf(record, {FieldKind::Date, 1}))))
            .bindTextOrNull(20, isoDate(std::string(textOf(record, {FieldKind::Date, 2}))))
            .bindBytes(21, packTexts(record.texts));
    }
    // The last inserted id is taken before the upsert so a change in it can show whether a row was
    // inserted.
    sqlite3 *db = m_storage->connection();
    const int64_t lastInserted = sqlite3_last_insert_rowid(db);
    if (!upsert.run())
        return fail("recording a license");
    // A new row's id is the last inserted, which an update leaves as it was: only then is it looked up.
    int64_t licenseId = sqlite3_last_insert_rowid(db);
    // For example, if the last insert was id 41 and the upsert inserts, the id becomes 42 and the
    // row is new. An update leaves 41, and the id is then looked up by path.
    const bool isNewRow = licenseId != lastInserted;
    if (!isNewRow) {
        SqlStatement id = statement("SELECT id FROM licenses WHERE path = ?");
        if (!id.bindBytes(1, record.path).step())
            return fail("recording a license");
        licenseId = id.integer(0);
    }
    // An upsert, not INSERT OR REPLACE, whose delete and insert cost twice as much.
    SqlStatement folded = statement("INSERT INTO folded_texts(license_id, company, user_name, serial_text) VALUES "
                                    "(?1, ?2, ?3, ?4) ON CONFLICT(license_id) DO UPDATE SET company = ?2, "
                                    "user_name = ?3, serial_text = ?4");
    // Written for every license, including one without texts, whose folded values then come from
    // empty texts.
    if (!folded.bind(1, licenseId)
             .bindBytes(2, foldedCase(textOf(record, company)))
             .bindBytes(3, foldedCase(textOf(record, userName)))
             .bindBytes(4, foldedCase(textOf(record, serial)))
             .run())
        return fail("recording a license's folded texts");
    // A new row has no computer IDs yet: those of a license deleted before went with it.
    if (!isNewRow) {
        SqlStatement clear = statement("DELETE FROM computer_ids WHERE license_id = ?");
        if (!clear.bind(1, licenseId).run())
            return fail("recording a license's computer IDs");
    }
    // Positions start at 1 and follow the order of record.ids.
    for (std::size_t at = 0; at < record.ids.size(); ++at) {
        SqlStatement insert = statement("INSERT INTO computer_ids(license_id, position, computer_id) VALUES (?, ?, ?)");
        if (!insert.bind(1, licenseId).bind(2, static_cast<int64_t>(at + 1)).bind(3, record.ids[at]).run())
            return fail("recording a license's computer IDs");
    }
    return StoreOutcome::success();
}

// Answers every condition in SQL, the folded ones through folded_texts, and returns full records
// in path order with their computer IDs.
StoreOutcome Portfolio::licenses(const LicenseQuery &query, std::vector<LicenseRecord> &records)
{
    records.clear();
    const QueryClause where = whereClause(query);
    const std::string sql =
        std::string("SELECT ") + kLicenseColumns + " FROM licenses WHERE " + where.sql + " ORDER BY path";
    SqlStatement rows(m_storage->connection(), sql.c_str());
    where.bindTo(rows);
    while (rows.step())
        records.push_back(recordFrom(rows));
    if (!rows.ok())
        return fail("reading the licenses");
    return addComputerIds(records);
}

// Gives matching ids in the order asked. Each id's key for the chosen column is read separately,
// so full records can later be fetched a page at a time through licensesByIds.
StoreOutcome Portfolio::licenseIds(const LicenseQuery &query, const LicenseOrder &order, std::vector<int64_t> &ids)
{
    ids.clear();
    // The licenses whose folded texts match, from the text index, marked by id; when the query
    // asks nothing else, the index's path order is the answer, with no SQL at all. The index holds
    // every license, in path order, so a question of no conditions is answered by it too, which
    // builds it when the window first shows the portfolio rather than at the first keystroke.
    std::vector<bool> textMatches;
    // There are four cases. With no conditions at all, the text index gives every id. With only
    // folded conditions, it gives the ids it keeps. With both kinds, it marks its matches by id
    // and SQL filters the rest. With only other conditions, SQL alone answers.
    const bool byText = hasFoldedConditions(query);
    const LicenseQuery rest = withoutFoldedConditions(query);
    const QueryClause where = whereClause(rest);
    if (byText || where.sql == "1") {
        const LicenseTextIndex *index = nullptr;
        if (auto built = textIndex(index); !built.ok())
            return built;
        // One flag per index entry, all set to start with; keepHolding is given it for each folded
        // condition in turn.
        std::vector<char> keep(index->size(), 1);
        using Text = LicenseTextIndex::Text;
        for (const auto &contains : query.contains) {
            const std::string folded = foldedCase(contains.text);
            if (contains.field == FieldRef{FieldKind::Character, 1})
                index->keepHolding(folded, {Text::Company}, keep);
            else if (contains.field == FieldRef{FieldKind::Character, 2})
                index->keepHolding(folded, {Text::User}, keep);
            else if (contains.field == FieldRef{FieldKind::Character, 8})
                index->keepHolding(folded, {Text::Serial}, keep);
        }
        for (const auto &text : query.anyText)
            index->keepHolding(foldedCase(text), {Text::Company, Text::User, Text::Serial}, keep);
        // The index is in path order, so the kept entries are already the answer in path order.
        if (where.sql == "1") {
            for (std::size_t at = 0; at < keep.size(); ++at)
                if (keep[at])
                    ids.push_back(index->ids()[at]);
        } else {
            // A flag per id, with the vector grown to the largest id in the index plus one, so the
            // SQL pass below can test each row's id directly.
            for (std::size_t at = 0; at < keep.size(); ++at) {
                const auto id = static_cast<std::size_t>(index->ids()[at]);
                if (id >= textMatches.size())
                    textMatches.resize(id + 1);
                textMatches[id] = keep[at] != 0;
            }
        }
    }
    // Otherwise the matches of the rest in path order: the path's index holds the id too, so this
    // reads no license's row unless the rest's conditions need it.
    if (where.sql != "1") {
        const std::string sql = "SELECT id FROM licenses WHERE " + where.sql + " ORDER BY path";
        SqlStatement rows(m_storage->connection(), sql.c_str());
        where.bindTo(rows);
        while (rows.step()) {
            const auto id = static_cast<std::size_t>(rows.integer(0));
            // Without folded conditions textMatches stays empty and every row SQL returns is
            // taken.
            if (!byText || (id < textMatches.size() && textMatches[id]))
                ids.push_back(rows.integer(0));
        }
        if (!rows.ok())
            return fail("reading the licenses");
    }
    // The reverse comes before the sort. Path order then simply ends up descending, and for other
    // columns the stable sort below keeps equal keys in descending path order.
    if (order.descending)
        std::reverse(ids.begin(), ids.end());
    if (order.column == LicenseColumn::Path)
        return StoreOutcome::success();

    // Then each match's key, read from the narrowest place that holds it, and a stable sort, which
    // keeps the path order among equal keys. A key that is NULL sorts first, as SQL has it.
    std::unordered_map<int64_t, std::size_t> position;
    // Maps each id to its place in ids, so each key row can be stored beside its license.
    position.reserve(ids.size());
    for (std::size_t at = 0; at < ids.size(); ++at)
        position.emplace(ids[at], at);
    std::vector<std::optional<std::string>> keys(ids.size());
    SqlStatement keyRows(m_storage->connection(), keySql(order.column));
    // Reads every row of the key source, not only the matches, and skips ids outside the answer. A
    // NULL key is left empty.
    while (keyRows.step())
        if (const auto found = position.find(keyRows.integer(0)); found != position.end() && !keyRows.isNull(1))
            keys[found->second] = keyRows.bytes(1);
    if (!keyRows.ok())
        return fail("reading the licenses");
    std::vector<std::size_t> sorted(ids.size());
    for (std::size_t at = 0; at < sorted.size(); ++at)
        sorted[at] = at;
    // An empty optional compares below any text, so missing keys come first when ascending and
    // last when descending. Texts compare byte by byte, and the stable sort keeps the path order
    // set above among equal keys.
    std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
        return order.descending ? keys[b] < keys[a] : keys[a] < keys[b];
    });
    std::vector<int64_t> inOrder(ids.size());
    for (std::size_t at = 0; at < sorted.size(); ++at)
        inOrder[at] = ids[sorted[at]];
    ids = std::move(inOrder);
    return StoreOutcome::success();
}

// Rebuilt when there is none, when the connection has changed, or when sqlite3_total_changes64 has
// moved, meaning rows were inserted, updated or deleted since the last build. Any write, even an
// event, forces a rebuild at the next query. Entries are in path order; a license with no
// folded_texts row joins as NULL and is added without texts. The pointer stays valid until the
// next rebuild or reset.
StoreOutcome Portfolio::textIndex(const LicenseTextIndex *&index)
{
    sqlite3 *db = m_storage->connection();
    const int64_t changes = sqlite3_total_changes64(db);
    if (!m_textIndex || m_indexedConnection != db || m_indexedChanges != changes) {
        m_textIndex.reset();
        LicenseTextIndex built;
        SqlStatement rows(db, "SELECT l.id, f.company, f.user_name, f.serial_text FROM licenses AS l "
                              "LEFT JOIN folded_texts AS f ON f.license_id = l.id ORDER BY l.path");
        while (rows.step()) {
            if (rows.isNull(1))
                built.addWithoutTexts(rows.integer(0));
            else
                built.add(rows.integer(0), rows.view(1), rows.view(2), rows.view(3));
        }
        if (!rows.ok())
            return fail("reading the licenses");
        m_textIndex = std::move(built);
        m_indexedConnection = db;
        m_indexedChanges = changes;
    }
    index = &*m_textIndex;
    return StoreOutcome::success();
}

// Returns the records in the order of ids. An id that no longer exists is left out, and when an id
// is given twice only the first place is filled. Ids are written into the SQL as decimal integers,
// up to kIdChunk per statement.
StoreOutcome Portfolio::licensesByIds(const std::vector<int64_t> &ids, std::vector<LicenseRecord> &records)
{
    records.clear();
    std::unordered_map<int64_t, std::size_t> position;
    for (std::size_t at = 0; at < ids.size(); ++at)
        position.emplace(ids[at], at);
    std::vector<std::optional<LicenseRecord>> found(ids.size());
    for (std::size_t from = 0; from < ids.size(); from += kIdChunk) {
        const std::size_t to = std::min(ids.size(), from + kIdChunk);
        std::string sql = std::string("SELECT ") + kLicenseColumns + " FROM licenses WHERE id IN (";
        for (std::size_t at = from; at < to; ++at)
            sql += (at > from ? ", " : "") + std::to_string(ids[at]);
        sql += ")";
        SqlStatement rows(m_storage->connection(), sql.c_str());
        while (rows.step())
            found[position.at(rows.integer(13))] = recordFrom(rows);
        if (!rows.ok())
            return fail("reading the licenses");
    }
    for (auto &record : found)
        if (record)
            records.push_back(std::move(*record));
    return addComputerIds(records);
}

// Appends to each record's ids, so the records must come without them, as recordFrom leaves them.
// Within a chunk, ORDER BY keeps each license's IDs in their stored order. byId.at expects every
// returned license_id to be among the records, which holds because the IN list names only theirs.
StoreOutcome Portfolio::addComputerIds(std::vector<LicenseRecord> &records)
{
    // The IDs of up to a few hundred licenses at a time, each lookup served by the index.
    std::unordered_map<int64_t, std::size_t> byId;
    for (std::size_t at = 0; at < records.size(); ++at)
        byId.emplace(records[at].id, at);
    for (std::size_t from = 0; from < records.size(); from += kIdChunk) {
        const std::size_t to = std::min(records.size(), from + kIdChunk);
        std::string chunk = "SELECT license_id, computer_id FROM computer_ids WHERE license_id IN (";
        for (std::size_t at = from; at < to; ++at)
            chunk += (at > from ? ", " : "") + std::to_string(records[at].id);
        chunk += ") ORDER BY license_id, position";
        SqlStatement computers(m_storage->connection(), chunk.c_str());
        while (computers.step())
            records[byId.at(computers.integer(0))].ids.push_back(static_cast<int32_t>(computers.integer(1)));
        if (!computers.ok())
            return fail("reading the computer IDs");
    }
    return StoreOutcome::success();
}

// The count only reserves space; its rows are not needed for the answer. Both statements come from
// statement(), so they are cached inside a transaction.
StoreOutcome Portfolio::licenseStamps(std::vector<LicenseStamp> &stamps)
{
    stamps.clear();
    SqlStatement count = statement("SELECT count(*) FROM licenses");
    if (count.step())
        stamps.reserve(static_cast<std::size_t>(count.integer(0)));
    SqlStatement rows = statement("SELECT path, device, inode, size, mtime_ns, ctime_ns, status, password_id, "
                                  "passwords_tried FROM licenses ORDER BY path");
    while (rows.step())
        stamps.push_back({rows.bytes(0),
                          {rows.integer(1), rows.integer(2), rows.integer(3), rows.integer(4), rows.integer(5)},
                          statusFrom(rows.view(6)),
                          rows.integer(7),
                          rows.integer(8)});
    return rows.ok() && count.ok() ? StoreOutcome::success() : fail("reading the licenses");
}

// Sorted by path, as bytes; unwatch uses this to find the licenses below a folder.
StoreOutcome Portfolio::licensePaths(std::vector<std::string> &paths)
{
    paths.clear();
    SqlStatement rows(m_storage->connection(), "SELECT path FROM licenses ORDER BY path");
    while (rows.step())
        paths.push_back(rows.bytes(0));
    return rows.ok() ? StoreOutcome::success() : fail("reading the licenses");
}

// An empty time is filled with the current UTC second, and an empty user with the system user.
StoreOutcome Portfolio::addEvent(PortfolioEvent event)
{
    SqlStatement insert = statement("INSERT INTO events(time, user, path, kind, detail) VALUES (?, ?, ?, ?, ?)");
    insert.bindText(1, event.time.empty() ? nowIso() : event.time)
        .bindBytes(2, event.user.empty() ? systemUserName() : event.user)
        .bindBytes(3, event.path)
        .bindText(4, eventWord(event.kind))
        .bindBytes(5, event.detail);
    return insert.run() ? StoreOutcome::success() : fail("recording an event");
}

// An empty path gives the events of every path. since is compared as text, which orders ISO times
// correctly, and an empty since takes every event. The events come in the order they were added. A
// kind word not known here leaves the event as Found.
StoreOutcome Portfolio::events(const std::string &path, const std::string &since, std::vector<PortfolioEvent> &events)
{
    events.clear();
    SqlStatement rows(m_storage->connection(),
                      "SELECT time, user, path, kind, detail FROM events WHERE (length(?1) = 0 OR "
                      "path = ?1) AND time >= ?2 ORDER BY id");
    rows.bindBytes(1, path).bindText(2, since);
    while (rows.step()) {
        PortfolioEvent event{rows.bytes(0), rows.bytes(1), rows.bytes(2), EventKind::Found, rows.bytes(4)};
        for (const auto kind : {EventKind::Found, EventKind::ChangedOutside, EventKind::Renewed, EventKind::Removed,
                                EventKind::Issued, EventKind::Changed})
            if (eventWord(kind) == rows.view(3))
                event.kind = kind;
        events.push_back(std::move(event));
    }
    return rows.ok() ? StoreOutcome::success() : fail("reading the history");
}

// The path is the key, so a new renewal for a path replaces the earlier one. Its texts are packed
// the same way as field_values.
StoreOutcome Portfolio::addPending(const PendingRenewal &pending)
{
    SqlStatement insert(m_storage->connection(),
                        "INSERT OR REPLACE INTO pending_renewals(path, field_values, detail) VALUES (?, ?, ?)");
    insert.bindBytes(1, pending.path).bindBytes(2, packTexts(pending.texts)).bindBytes(3, pending.detail);
    return insert.run() ? StoreOutcome::success() : fail("recording a renewal");
}

// A path with no pending renewal deletes nothing and still succeeds.
StoreOutcome Portfolio::removePending(const std::string &path)
{
    SqlStatement remove = statement("DELETE FROM pending_renewals WHERE path = ?");
    return remove.bindBytes(1, path).run() ? StoreOutcome::success() : fail("recording a renewal");
}

// Sorted by path, with each renewal's texts unpacked back into a list.
StoreOutcome Portfolio::pending(std::vector<PendingRenewal> &pending)
{
    pending.clear();
    SqlStatement rows(m_storage->connection(), "SELECT path, field_values, detail FROM pending_renewals ORDER BY path");
    while (rows.step())
        pending.push_back({rows.bytes(0), unpackTexts(rows.view(1)), rows.bytes(2)});
    return rows.ok() ? StoreOutcome::success() : fail("reading the renewals");
}
