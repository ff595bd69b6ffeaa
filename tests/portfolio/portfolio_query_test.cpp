/*
 * Tests license queries in the portfolio: the expiry, expired, computer ID and per-field text
 * filters, alone and combined. The licenses are either scanned from real files or put directly
 * into the store. The file also checks the ISO date helpers and that IDs stay with their own
 * license in long lists. It checks that text matching folds case as foldedCase does, including
 * after the folded copy is rebuilt on opening. Results are compared as sets of file names, so
 * order is not tested.
 */
#include "portfolio_fixture.h"

#include "portfolio/portfolio_scan.h"

#include <sqlite3.h>

#include <set>

namespace {

// findField resolves captions and keys alike; the cases show "Company Name" and "char.1" naming
// one field.
LicenseQuery::Contains contains(const char *field, const char *text)
{
    return LicenseQuery::Contains{*findField(field).field, text};
}

using PortfolioQuery = PortfolioFolder;

constexpr const char *today = "2030-06-15";

// "2030-06-25" for 10 days after today, as MONTH/DAY/YEAR.
std::string dateFromToday(int days)
{
    // Month and day pass through stoi to drop leading zeros, e.g. 2030-06-05 becomes 6/5/2030.
    const std::string iso = addDays(today, days);
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

std::set<std::string> names(const std::vector<LicenseRecord> &records)
{
    std::set<std::string> found;
    // Only the part after the last slash is kept, and the set drops order and duplicates.
    for (const auto &record : records)
        found.insert(record.path.substr(record.path.rfind('/') + 1));
    return found;
}

TEST_F(PortfolioQuery, FiltersMatchTheirLicensesAndCombine)
{
    auto portfolio = makePortfolio();
    const auto soft = [](int days) {
        return std::pair<std::string, std::string>{"Soft Expiration Date", dateFromToday(days)};
    };
    const auto hard = [](int days) {
        return std::pair<std::string, std::string>{"Hard Expiration Date", dateFromToday(days)};
    };
    makeLicense("unset.lf", {{"Company Name", "ACME, Inc."}});
    makeLicense("soft10.lf", {soft(10), {"Company Name", "Acme Labs"}}, {1062614849});
    makeLicense("hard-yesterday.lf", {hard(-1)}, {7});
    makeLicense("hard-today.lf", {hard(0), {"Company Name", "Globex"}}, {1062614849, 7});
    // This license is expiring only by its hard date, so the expiring filter must look at either
    // date.
    makeLicense("soft40-hard20.lf", {soft(40), hard(20)});
    makeLicense("soft30.lf", {soft(30)});
    // With today at 2030-06-15, 30 days reach 2030-07-15. So soft30 (07-15) is inside the window
    // and soft31 (07-16) is outside it, and hard-today shows that the lower end is included as
    // well.
    makeLicense("soft31.lf", {soft(31)});
    // A past soft date is neither expiring nor expired; only a hard date before today counts as
    // expired.
    makeLicense("soft-past-hard100.lf", {soft(-5), hard(100)});
    ScanCounts counts;
    ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
    ASSERT_EQ(counts.added, 8);

    struct Case {
        const char *what;
        LicenseQuery query;
        std::set<std::string> expected;
    };
    const auto query = [](auto fill) {
        LicenseQuery q;
        q.today = today;
        fill(q);
        return q;
    };
    const Case cases[] = {
        {"everything",
         query([](LicenseQuery &) {}),
         {"unset.lf", "soft10.lf", "hard-yesterday.lf", "hard-today.lf", "soft40-hard20.lf", "soft30.lf", "soft31.lf",
          "soft-past-hard100.lf"}},
        {"expiring in 30 days, both ends included",
         query([](LicenseQuery &q) { q.expiringDays = 30; }),
         {"soft10.lf", "hard-today.lf", "soft40-hard20.lf", "soft30.lf"}},
        {"expiring today", query([](LicenseQuery &q) { q.expiringDays = 0; }), {"hard-today.lf"}},
        {"expired: a hard date before today", query([](LicenseQuery &q) { q.expired = true; }), {"hard-yesterday.lf"}},
        {"a computer ID", query([](LicenseQuery &q) { q.computerId = 1062614849; }), {"soft10.lf", "hard-today.lf"}},
        {"an ID no license lists", query([](LicenseQuery &q) { q.computerId = 5; }), {}},
        {"a company, case folded",
         query([](LicenseQuery &q) { q.contains = {contains("Company Name", "aCmE")}; }),
         {"unset.lf", "soft10.lf"}},
        {"a company and an expiry",
         query([](LicenseQuery &q) {
             // Filters are ANDed: acme matches unset and soft10, and of those only soft10 also
             // expires within 30 days.
             q.contains = {contains("char.1", "acme")};
             q.expiringDays = 30;
         }),
         {"soft10.lf"}},
        {"a computer and an expiry",
         query([](LicenseQuery &q) {
             q.computerId = 7;
             q.expired = true;
         }),
         {"hard-yesterday.lf"}},
        {"a date field's text",
         query([](LicenseQuery &q) { q.contains = {contains("Hard Expiration Date", "/2030")}; }),
         {"hard-today.lf", "soft40-hard20.lf", "hard-yesterday.lf", "soft-past-hard100.lf"}},
    };
    for (const Case &c : cases) {
        std::vector<LicenseRecord> found;
        ASSERT_TRUE(portfolio->licenses(c.query, found).ok()) << c.what;
        EXPECT_EQ(names(found), c.expected) << c.what;
    }
}

TEST(PortfolioDates, IsoDatesAndTheirArithmetic)
{
    // A zero part or a day the month lacks gives empty text; 2028 is a leap year, so 2/29 passes.
    EXPECT_EQ(isoDate("12/31/2030"), "2030-12-31");
    EXPECT_EQ(isoDate("2/29/2028"), "2028-02-29");
    EXPECT_EQ(isoDate("0/0/0"), "");
    EXPECT_EQ(isoDate("2/30/2030"), "");
    EXPECT_EQ(addDays("2030-12-31", 1), "2031-01-01");
    EXPECT_EQ(addDays("2028-02-28", 1), "2028-02-29");
    EXPECT_EQ(addDays("2030-03-01", -1), "2030-02-28");
    EXPECT_EQ(addDays("not a date", 1), "");
}

} // namespace

namespace {

// A list of many licenses reads the IDs a few hundred licenses at a time; each gets its own, in order.
TEST_F(PortfolioQuery, EveryLicenseOfALongListGetsItsOwnComputerIds)
{
    auto portfolio = makePortfolio();
    const auto fields = allFields();
    // Both rounds use one portfolio, so the 600 round also lists the 3 records from the first
    // round.
    for (const int count : {3, 600}) {
        for (int i = 0; i < count; ++i) {
            LicenseRecord record;
            record.path = "/licenses/" + std::to_string(count) + "-" + std::to_string(1000 + i) + ".lf";
            record.status = LicenseStatus::Opened;
            record.texts.assign(fields.size(), "");
            // The IDs are unsorted and differ per license, e.g. i = 4 gives {42, 41, -4}. A list
            // that was reordered or mixed up between licenses would fail the check.
            record.ids = {i * 10 + 2, i * 10 + 1, i % 2 ? i : -i};
            ASSERT_TRUE(portfolio->putLicense(record).ok());
        }
        LicenseQuery query;
        // The empty text matches every license, so all records put so far are listed.
        query.contains = {contains("Company Name", "")};
        std::vector<LicenseRecord> records;
        ASSERT_TRUE(portfolio->licenses(query, records).ok());
        for (const auto &record : records) {
            // "600-1004.lf" leaves "1004.lf", and stoi reads 1004, so i is 4.
            const std::string name = record.path.substr(record.path.rfind('-') + 1);
            const int i = std::stoi(name) - 1000;
            EXPECT_EQ(record.ids, (std::vector<int32_t>{i * 10 + 2, i * 10 + 1, i % 2 ? i : -i})) << record.path;
        }
    }
}

// A text filter folds ASCII case on both sides, as foldedCase does, and nothing else: bytes past
// ASCII are matched as they are, and only the named field is searched. So for a field kept folded
// beside the table (Company Name), one searched in the packed values (char.3), and the folded copy
// made again when a portfolio of schema 1, which had none, is opened.
TEST_F(PortfolioQuery, ATextFilterFoldsCaseAsFoldedCaseDoes)
{
    auto portfolio = makePortfolio();
    const auto fields = allFields();
    const std::vector<std::string> values{"ACME, Inc.",   "acme labs", "Globex", "\xc3\x84rger GmbH",
                                          "\xc3\xa4rger", "Z",         "",       "Initech ACM"};
    for (std::size_t at = 0; at < values.size(); ++at) {
        LicenseRecord record;
        record.path = "/licenses/" + std::to_string(at) + ".lf";
        record.status = LicenseStatus::Opened;
        record.texts.assign(fields.size(), "");
        record.texts[0] = values[at];
        // Every record holds "acme" in this other field, so searching beyond the named field would
        // match them all.
        record.texts[1] = "acme in another field";
        record.texts[2] = values[at];
        ASSERT_TRUE(portfolio->putLicense(record).ok());
    }
    LicenseRecord unread;
    unread.path = "/licenses/unread.lf";
    unread.status = LicenseStatus::Locked;
    ASSERT_TRUE(portfolio->putLicense(unread).ok());

    const auto check = [&](const char *field) {
        SCOPED_TRACE(field);
        for (const std::string needle : {"acme", "ACME", "aCmE,", "inc.", "acm", "ACME LABSX", "\xc3\x84rger",
                                         "\xc3\xa4RGER", "gmbh", "z", "", "x"}) {
            std::set<std::string> expected;
            // The expected set comes from foldedCase itself, so the store's folding must match it
            // byte for byte, leaving bytes past ASCII unfolded.
            for (std::size_t at = 0; at < values.size(); ++at)
                if (foldedCase(values[at]).find(foldedCase(needle)) != std::string::npos)
                    expected.insert(std::to_string(at) + ".lf");
            // A license without values holds the empty text.
            if (needle.empty())
                expected.insert("unread.lf");
            LicenseQuery query;
            query.contains = {contains(field, needle.c_str())};
            std::vector<LicenseRecord> records;
            ASSERT_TRUE(portfolio->licenses(query, records).ok());
            EXPECT_EQ(names(records), expected) << needle;
        }
    };
    check("Company Name");
    check("char.3");
    // This turns the store into a schema 1 portfolio without the folded copy. prepareOpened on the
    // same connection must then rebuild it, so that the search gives the same results again.
    sqlite3 *db = portfolio->storage().connection();
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE folded_texts; UPDATE meta SET value = '1' WHERE key = 'schema'", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    ASSERT_TRUE(portfolio->prepareOpened().ok());
    check("Company Name");
}

} // namespace
