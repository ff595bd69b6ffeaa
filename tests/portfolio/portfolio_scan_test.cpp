#include "portfolio_fixture.h"

#include "other_user.h"

#include "portfolio/portfolio_renew.h"
#include "portfolio/portfolio_scan.h"
#include "portfolio/sql_statement.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include <filesystem>
#include <map>
#include <set>

namespace {

using PortfolioScan = PortfolioFolder;

ScanCounts scan(Portfolio &portfolio, bool full = false)
{
    ScanCounts counts;
    ScanOptions options;
    options.full = full;
    const StoreOutcome scanned = scanPortfolio(portfolio, options, counts);
    EXPECT_TRUE(scanned.ok()) << scanned.reason;
    return counts;
}

std::string countsText(const ScanCounts &c)
{
    return "new " + std::to_string(c.added) + ", changed " + std::to_string(c.changed) + ", unchanged " +
           std::to_string(c.unchanged) + ", locked " + std::to_string(c.locked) + ", unreadable " +
           std::to_string(c.unreadable) + ", damaged " + std::to_string(c.damaged) + ", missing " +
           std::to_string(c.missing);
}

std::map<std::string, std::string> statuses(Portfolio &portfolio)
{
    std::vector<LicenseRecord> records;
    EXPECT_TRUE(portfolio.licenses({}, records).ok());
    std::map<std::string, std::string> found;
    for (const auto &record : records)
        found[std::filesystem::path(record.path).filename()] = statusWord(record.status);
    return found;
}

std::vector<std::string> eventLines(Portfolio &portfolio)
{
    std::vector<PortfolioEvent> events;
    EXPECT_TRUE(portfolio.events("", "", events).ok());
    std::vector<std::string> lines;
    for (const auto &event : events)
        lines.push_back(eventWord(event.kind) + " " + std::filesystem::path(event.path).filename().string());
    return lines;
}

// The portfolio's indexes, by name.
std::set<std::string> indexNames(Portfolio &portfolio)
{
    std::set<std::string> names;
    SqlStatement rows(portfolio.storage().connection(),
                      "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'");
    while (rows.step())
        names.insert(rows.bytes(0));
    return names;
}

// A first scan makes the searches' indexes once its licenses are in: they are there after it, and
// after one that failed half way (here on a trigger of the database), which recorded nothing.
TEST_F(PortfolioScan, AFirstScanLeavesEveryIndexWhetherItEndsOrFails)
{
    for (const char *name : {"a.lf", "b.lf", "c.lf"})
        makeLicense(name, {{"Company Name", "ACME"}, {"Hard Expiration Date", "1/31/2030"}}, {7});
    auto portfolio = makePortfolio();
    const std::set<std::string> made = indexNames(*portfolio);
    EXPECT_EQ(made.size(), 6u);
    sqlite3 *db = portfolio->storage().connection();
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN (SELECT count(*) FROM licenses) >= 2 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    ScanCounts counts;
    EXPECT_FALSE(scanPortfolio(*portfolio, {}, counts).ok());
    EXPECT_EQ(indexNames(*portfolio), made);
    EXPECT_TRUE(statuses(*portfolio).empty());

    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(scan(*portfolio).added, 3);
    EXPECT_EQ(indexNames(*portfolio), made);
    LicenseQuery query;
    query.computerId = 7;
    std::vector<LicenseRecord> found;
    ASSERT_TRUE(portfolio->licenses(query, found).ok());
    EXPECT_EQ(found.size(), 3u);
}

// Each step changes the folder and the next scan counts and records it.
TEST_F(PortfolioScan, EachFileIsCountedAndRecordedByWhatHappenedToIt)
{
    auto portfolio = makePortfolio();
    const std::string a = makeLicense("a.lf", {{"Company Name", "ACME"}}, {11});
    makeLicense("b.lf", {{"Company Name", "Locked Ltd"}}, {}, "another secret 1");
    writeBytes(licenseFolder() + "/c.lf", {'n', 'o', 't', ' ', 'a', ' ', 'l', 'i', 'c', 'e', 'n', 's', 'e'});
    std::filesystem::create_directories(licenseFolder() + "/sub");
    makeLicense("sub/d.lf", {});
    writeBytes(licenseFolder() + "/notes.txt", {'x'});

    EXPECT_EQ(countsText(scan(*portfolio)),
              "new 2, changed 0, unchanged 0, locked 1, unreadable 0, damaged 1, missing 0");
    EXPECT_EQ(statuses(*portfolio),
              (std::map<std::string, std::string>{
                  {"a.lf", "opened"}, {"b.lf", "locked"}, {"c.lf", "damaged"}, {"d.lf", "opened"}}));
    std::optional<LicenseRecord> record;
    ASSERT_TRUE(portfolio->license(a, record).ok());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->text({FieldKind::Character, 1}), "ACME");
    EXPECT_EQ(record->ids, std::vector<int32_t>{11});

    EXPECT_EQ(countsText(scan(*portfolio)),
              "new 0, changed 0, unchanged 2, locked 1, unreadable 0, damaged 1, missing 0");

    changeFile(a, {{"Company Name", "ACME, Inc."}});
    std::filesystem::remove(licenseFolder() + "/sub/d.lf");
    bool added = false;
    ASSERT_TRUE(portfolio->addPassword("another secret 1", added).ok());
    EXPECT_EQ(countsText(scan(*portfolio)),
              "new 0, changed 2, unchanged 0, locked 0, unreadable 0, damaged 1, missing 1");
    EXPECT_EQ(statuses(*portfolio)["d.lf"], "missing");
    EXPECT_EQ(statuses(*portfolio)["b.lf"], "opened");

    // A file read again to the same values, whatever its stamp says, is unchanged.
    EXPECT_EQ(countsText(scan(*portfolio, true)),
              "new 0, changed 0, unchanged 2, locked 0, unreadable 0, damaged 1, missing 0");

    EXPECT_EQ(eventLines(*portfolio),
              (std::vector<std::string>{"issued a.lf", "issued b.lf", "issued c.lf", "issued d.lf",
                                        "changed outside a.lf", "removed d.lf"}));
    std::vector<PortfolioEvent> events;
    ASSERT_TRUE(portfolio->events(a, "", events).ok());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].detail, R"({"changed": [{"key": "char.1", "caption": "Company Name", "before": "ACME", )"
                                R"("after": "ACME, Inc."}], "ids": {"removed": [], "added": []}})");
    EXPECT_FALSE(events[1].user.empty());
    EXPECT_EQ(events[1].time.size(), 20u) << events[1].time;
}

TEST_F(PortfolioScan, AFileTheSystemWillNotLetBeReadIsUnreadableNotDamaged)
{
    auto portfolio = makePortfolio();
    const std::string file = makeLicense("private.lf", {});
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
    // Root reads every file, so as root the scan runs in a child that has taken another user's
    // identity, for whom the folders stay open and the file does not.
    const auto scannedUnreadable = [&]() -> int32_t {
        const ScanCounts counts = scan(*portfolio);
        return countsText(counts) == "new 0, changed 0, unchanged 0, locked 0, unreadable 1, damaged 0, missing 0" &&
               statuses(*portfolio) == std::map<std::string, std::string>{{"private.lf", "unreadable"}};
    };
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(temp.path().c_str(), 0711), 0);
        EXPECT_EQ(runAsUser(kOtherUser, kOtherUsersGroup, {}, scannedUnreadable), 1);
    } else {
        EXPECT_EQ(scannedUnreadable(), 1);
    }
    chmod(file.c_str(), 0600);
}

TEST_F(PortfolioScan, LinksAreNotFollowedOutOfAWatchedFolderNorInsideIt)
{
    auto portfolio = makePortfolio();
    makeLicense("inside.lf", {});
    std::filesystem::create_directories(temp.path() + "/outside");
    LicenseSession session;
    ASSERT_TRUE(session.createOpen(temp.path() + "/outside/out.lf", licensePassword, VL_KDF_MIN).ok());
    std::filesystem::create_symlink(temp.path() + "/outside/out.lf", licenseFolder() + "/link-to-file.lf");
    std::filesystem::create_symlink(temp.path() + "/outside", licenseFolder() + "/link-to-folder");
    std::filesystem::create_symlink(licenseFolder() + "/inside.lf", licenseFolder() + "/link-inside.lf");
    scan(*portfolio);
    EXPECT_EQ(statuses(*portfolio), (std::map<std::string, std::string>{{"inside.lf", "opened"}}));
}

TEST_F(PortfolioScan, AScanWritesNoLicenseFile)
{
    auto portfolio = makePortfolio();
    const std::string a = makeLicense("a.lf", {{"Company Name", "ACME"}});
    const std::string b = makeLicense("b.lf", {}, {}, "another secret 1");
    const auto before = std::make_pair(readBytes(a), readBytes(b));
    FileStamp stampA, stampB;
    ASSERT_TRUE(readStamp(a, stampA) && readStamp(b, stampB));
    scan(*portfolio, true);
    scan(*portfolio, true);
    EXPECT_EQ(std::make_pair(readBytes(a), readBytes(b)), before);
    FileStamp afterA, afterB;
    ASSERT_TRUE(readStamp(a, afterA) && readStamp(b, afterB));
    EXPECT_EQ(afterA, stampA);
    EXPECT_EQ(afterB, stampB);
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"licenses", "portfolio", "portfolio.lock"}));
}

} // namespace

namespace {

// A renewal is recorded pending before its file is changed; a run cut short after the change but
// before the portfolio kept it leaves the pending row, and the next scan records the renewal. One
// cut short before the change leaves the file as it was: nothing is recorded but the row goes.
TEST_F(PortfolioScan, ARenewalCutShortIsToldByTheNextScan)
{
    auto portfolio = makePortfolio();
    const std::string done = makeLicense("done.lf", {{"Hard Expiration Date", "1/31/2030"}});
    const std::string notDone = makeLicense("not-done.lf", {{"Hard Expiration Date", "1/31/2030"}});
    scan(*portfolio);
    for (const auto &file : {done, notDone}) {
        std::optional<LicenseRecord> record;
        ASSERT_TRUE(portfolio->license(file, record).ok());
        std::vector<std::string> planned;
        ASSERT_EQ(plannedTexts(*record, {RenewPlan::Dates::Set, "2031-01-31", {}}, planned), "");
        ASSERT_TRUE(portfolio->addPending({file, planned, "{\"planned\": true}"}).ok());
    }
    ASSERT_TRUE(portfolio->save().ok());
    changeFile(done, {{"Hard Expiration Date", "1/31/2031"}});

    auto next = openPortfolio();
    EXPECT_EQ(countsText(scan(*next)), "new 0, changed 1, unchanged 1, locked 0, unreadable 0, damaged 0, missing 0");
    EXPECT_EQ(eventLines(*next), (std::vector<std::string>{"issued done.lf", "issued not-done.lf", "renewed done.lf"}));
    std::vector<Portfolio::PendingRenewal> left;
    ASSERT_TRUE(next->pending(left).ok());
    EXPECT_TRUE(left.empty());
}

} // namespace

namespace {

// A new file is issued when it was made after its folder was watched: by its signature's signing
// time when it has one, else by its modification time; otherwise it is found. Each case is a
// folder of its own, watched at the time the case gives.
TEST_F(PortfolioScan, ANewFileMadeAfterItsFolderWasWatchedIsIssuedAtTheTimeItWasMade)
{
    constexpr int64_t second = 1000000000;
    constexpr int64_t jan1 = 1767225600 * second;   // 2026-01-01T00:00:00Z
    constexpr int64_t jan2 = jan1 + 97445 * second; // 2026-01-02T03:04:05Z
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() *
        second;
    const int64_t hour = 3600 * second;
    struct Case {
        const char *name;
        bool isSigned;
        const char *password;
        int64_t modifiedNs;
        std::optional<int64_t> watchedNs; // none: a folder watched before watch times were kept
        const char *expected;             // the event and, for "issued", its time ("signed": the signing time)
    };
    const std::vector<Case> cases{
        {"made-before-watch", false, licensePassword, jan1 - hour, jan1, "found"},
        {"made-after-watch", false, licensePassword, jan2, jan1, "issued 2026-01-02T03:04:05Z"},
        {"locked-made-after", false, "another secret 1", jan2, jan1, "issued 2026-01-02T03:04:05Z"},
        {"watch-time-unknown", false, licensePassword, jan2, std::nullopt, "found"},
        // A signed file copied in later keeps the time it was signed, before the watch.
        {"signed-before-watch", true, licensePassword, now + 2 * hour, now + hour, "found"},
        {"signed-after-watch", true, licensePassword, jan1, now - hour, "issued signed"},
    };
    auto portfolio = makePortfolio();
    bool changed = false;
    ASSERT_TRUE(portfolio->unwatch(licenseFolder(), changed).ok());
    std::string publicKey;
    IssuerKey key;
    ASSERT_TRUE(IssuerKey::create(temp.file("issuer.vlk"), "issuer passphrase", VL_KDF_MIN, publicKey).ok());
    ASSERT_TRUE(key.open(temp.file("issuer.vlk"), "issuer passphrase").ok());
    const Signer signer(key);
    const std::string signedFrom = isoTime(now);
    for (const Case &c : cases) {
        const std::string folder = temp.path() + "/" + c.name;
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/license.lf";
        LicenseSession session;
        ASSERT_TRUE(session.createOpen(file, c.password, VL_KDF_MIN).ok());
        if (c.isSigned) {
            ASSERT_TRUE(session.sign(signer).ok());
        }
        const timespec times[2] = {{c.modifiedNs / second, 0}, {c.modifiedNs / second, c.modifiedNs % second}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
        ASSERT_TRUE(portfolio->watch(folder, changed).ok());
        const std::string since = c.watchedNs ? std::to_string(*c.watchedNs) : "NULL";
        ASSERT_EQ(
            sqlite3_exec(
                portfolio->storage().connection(),
                ("UPDATE folders SET watched_ns = " + since + " WHERE path = CAST('" + folder + "' AS BLOB)").c_str(),
                nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    const std::string scannedFrom = isoTime(now);
    scan(*portfolio);
    const std::string scannedTo = isoTime(now + 60 * second);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PortfolioEvent> events;
        ASSERT_TRUE(portfolio->events(temp.path() + "/" + c.name + "/license.lf", "", events).ok());
        ASSERT_EQ(events.size(), 1u);
        const std::string word = eventWord(events[0].kind);
        if (std::string(c.expected) == "issued signed") {
            EXPECT_EQ(word, "issued");
            EXPECT_GE(events[0].time, signedFrom);
            EXPECT_LE(events[0].time, scannedTo);
        } else if (word == "found") {
            EXPECT_EQ(word, c.expected);
            // Found now, when the scan found it.
            EXPECT_GE(events[0].time, scannedFrom);
        } else {
            EXPECT_EQ(word + " " + events[0].time, c.expected);
        }
    }
}

// A portfolio of schema 2 kept no watch times: opened, it gets the column, its folders none, and
// a file that appears in them is found; a folder watched from then on has its time.
TEST_F(PortfolioScan, FoldersWatchedBeforeWatchTimesWereKeptFindTheirNewFiles)
{
    auto older = makePortfolio();
    ASSERT_EQ(
        sqlite3_exec(older->storage().connection(),
                     "ALTER TABLE folders DROP COLUMN watched_ns; UPDATE meta SET value = '2' WHERE key = 'schema'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    ASSERT_TRUE(older->save().ok());
    auto portfolio = openPortfolio();
    ASSERT_TRUE(portfolio);
    std::vector<WatchedFolder> watched;
    ASSERT_TRUE(portfolio->watchedFolders(watched).ok());
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].path, licenseFolder());
    EXPECT_EQ(watched[0].sinceNs, 0);

    makeLicense("new.lf", {});
    const std::string later = temp.path() + "/later";
    std::filesystem::create_directories(later);
    bool added = false;
    ASSERT_TRUE(portfolio->watch(later, added).ok());
    LicenseSession session;
    ASSERT_TRUE(session.createOpen(later + "/new.lf", licensePassword, VL_KDF_MIN).ok());
    // A minute on, as the file system's clock may lag the one the watch read by a tick.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (later + "/new.lf").c_str(), times, 0), 0);
    scan(*portfolio);
    // In path order: later/ before licenses/.
    EXPECT_EQ(eventLines(*portfolio), (std::vector<std::string>{"issued new.lf", "found new.lf"}));
    ASSERT_TRUE(portfolio->save().ok());
    auto reopened = openPortfolio();
    ASSERT_TRUE(reopened);
    SqlStatement schema(reopened->storage().connection(), "SELECT value FROM meta WHERE key = 'schema'");
    ASSERT_TRUE(schema.step());
    EXPECT_EQ(schema.bytes(0), "3");
}

// Licenses made from one another share salt, strength and key: the first costs a key derivation,
// the others none, and the key kept in the portfolio serves the next scans too.
TEST_F(PortfolioScan, LicensesIssuedTogetherCostOneKeyDerivation)
{
    auto portfolio = makePortfolio();
    const std::string first = makeLicense("first.lf", {{"Company Name", "ACME"}});
    LicenseSession source;
    ASSERT_TRUE(source.open(first, licensePassword).ok());
    for (const char *name : {"second.lf", "third.lf", "fourth.lf"}) {
        LicenseSession made;
        ASSERT_TRUE(made.createFrom(source, licenseFolder() + "/" + name).ok());
        change(made, {{"Company Name", name}});
    }
    makeLicense("separate.lf", {});
    bool added = false;
    ASSERT_TRUE(portfolio->addPassword("another secret 1", added).ok());

    ScanCounts counts = scan(*portfolio);
    EXPECT_EQ(counts.added, 5);
    EXPECT_EQ(counts.derivations, 2);
    ASSERT_TRUE(portfolio->save().ok());

    auto reopened = openPortfolio();
    counts = scan(*reopened, true);
    EXPECT_EQ(counts.unchanged, 5);
    EXPECT_EQ(counts.derivations, 0);
    std::optional<LicenseRecord> record;
    ASSERT_TRUE(reopened->license(licenseFolder() + "/third.lf", record).ok());
    EXPECT_EQ(record->text({FieldKind::Character, 1}), "third.lf");
}

// More files than are read ahead of their recording, of every kind, mixed: each record gets its
// own file's status and values, and a file without values none of the file recorded before it.
TEST_F(PortfolioScan, EveryFileOfALargeMixedFolderGetsItsOwnRecord)
{
    auto portfolio = makePortfolio();
    constexpr int kFiles = 300;
    const auto nameOf = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.lf", i);
        return std::string(name);
    };
    const auto kindOf = [](int i) { return i % 7 == 3 ? "damaged" : i % 5 == 2 ? "locked" : "opened"; };
    const auto idsOf = [](int i) {
        std::vector<int32_t> ids;
        for (int k = 0; k < i % 3; ++k)
            ids.push_back(1000 * i + k);
        return ids;
    };
    const auto valuesOf = [](const std::string &company) {
        return std::vector<std::pair<std::string, std::string>>{{"Company Name", company},
                                                                {"Hard Expiration Date", "1/2/2020"}};
    };
    LicenseSession source;
    std::filesystem::create_directories(licenseFolder());
    ASSERT_TRUE(source.createOpen(temp.file("source.lf"), licensePassword, VL_KDF_MIN).ok());
    for (int i = 0; i < kFiles; ++i) {
        const std::string path = licenseFolder() + "/" + nameOf(i);
        if (std::string(kindOf(i)) == "damaged") {
            writeBytes(path, {'n', 'o'});
        } else if (std::string(kindOf(i)) == "locked") {
            makeLicense(nameOf(i), valuesOf("Locked"), {7}, "another secret 1");
        } else {
            LicenseSession made;
            ASSERT_TRUE(made.createFrom(source, path).ok());
            change(made, valuesOf("Customer " + std::to_string(i)), idsOf(i));
        }
    }
    const auto expectRecords = [&](const std::map<int, std::string> &companies, const std::set<int> &missing) {
        for (int i = 0; i < kFiles; ++i) {
            std::optional<LicenseRecord> record;
            ASSERT_TRUE(portfolio->license(licenseFolder() + "/" + nameOf(i), record).ok());
            ASSERT_TRUE(record) << nameOf(i);
            EXPECT_EQ(statusWord(record->status), missing.count(i) ? "missing" : kindOf(i)) << nameOf(i);
            if (std::string(kindOf(i)) == "opened") {
                EXPECT_EQ(record->text({FieldKind::Character, 1}), companies.at(i)) << nameOf(i);
                EXPECT_EQ(record->ids, idsOf(i)) << nameOf(i);
            } else {
                EXPECT_TRUE(record->texts.empty()) << nameOf(i);
                EXPECT_TRUE(record->ids.empty()) << nameOf(i);
            }
        }
        // The columns the filters read: only opened files have an expiration date or a company.
        LicenseQuery expired;
        expired.expired = true;
        LicenseQuery customers;
        customers.contains = {{{FieldKind::Character, 1}, "c"}};
        for (const LicenseQuery &query : {expired, customers}) {
            std::vector<LicenseRecord> records;
            ASSERT_TRUE(portfolio->licenses(query, records).ok());
            EXPECT_EQ(records.size(), companies.size());
        }
    };

    std::map<int, std::string> companies;
    for (int i = 0; i < kFiles; ++i)
        if (std::string(kindOf(i)) == "opened")
            companies[i] = "Customer " + std::to_string(i);
    ScanCounts counts = scan(*portfolio);
    EXPECT_EQ(counts.added, static_cast<int>(companies.size()));
    EXPECT_EQ(counts.added + counts.locked + counts.damaged, kFiles);
    // The known password tried on each locked file, which has a salt of its own, and derived once for
    // all the opened ones, which share theirs.
    EXPECT_EQ(counts.derivations, counts.locked + 1);
    expectRecords(companies, {});

    // Every fourth opened file changed, every sixth file gone.
    std::set<int> changed, missing;
    for (auto &[i, company] : companies)
        if (i % 4 == 0) {
            company = "Changed " + std::to_string(i);
            changeFile(licenseFolder() + "/" + nameOf(i), {{"Company Name", company}});
            changed.insert(i);
        }
    for (int i = 0; i < kFiles; i += 6) {
        std::filesystem::remove(licenseFolder() + "/" + nameOf(i));
        missing.insert(i);
        if (changed.erase(i) && companies.count(i))
            companies[i] = "Customer " + std::to_string(i);
    }
    counts = scan(*portfolio);
    EXPECT_EQ(counts.changed, static_cast<int>(changed.size()));
    EXPECT_EQ(counts.missing, static_cast<int>(missing.size()));
    expectRecords(companies, missing);
}

} // namespace
