/*
 * Tests the portfolio's paged listing. licenseIds gives the ids matching a query in a chosen
 * order, licensesByIds fetches records in the order of the ids given, and licenses returns the
 * whole matching list. Row describes a record put straight into the portfolio, with texts filled
 * by field key. kRows holds five rows whose columns each sort differently. The tests compare file
 * names, and one checks that the in-memory text index and the SQL query match the same licenses
 * after puts, a change and a scan.
 */
#include "portfolio_fixture.h"

#include "license_model/field_names.h"
#include "portfolio/license_search.h"
#include "portfolio/portfolio_scan.h"

namespace {

// A record as a scan leaves it, put into the portfolio without a file behind it.
struct Row {
    std::string name;
    std::string company;
    std::string user;
    std::string serial;
    int32_t serialNumber = 0;
    std::string hard; // MONTH/DAY/YEAR or empty
    LicenseStatus status = LicenseStatus::Opened;
    std::string signer; // signed by this key ID when not empty
};

class LicensePages : public PortfolioFolder {
protected:
    // Every field gets a blank text first: characters empty, numbers "0", dates "0/0/0". Then the
    // row's own values are set by key.
    void put(const std::vector<Row> &rows)
    {
        const auto fields = allFields();
        for (const Row &row : rows) {
            LicenseRecord record;
            record.path = "/licenses/" + row.name;
            record.status = row.status;
            // A record counts as signed exactly when the row names a signer.
            record.isSigned = !row.signer.empty();
            record.signer = row.signer;
            record.texts.assign(fields.size(), "");
            for (std::size_t at = 0; at < fields.size(); ++at)
                if (fields[at].kind != FieldKind::Character)
                    record.texts[at] = fields[at].kind == FieldKind::Number ? "0" : "0/0/0";
            const auto set = [&](const char *key, const std::string &text) {
                // Finds the field's position in allFields. findField's result is dereferenced, so
                // the key must be a known one.
                const auto at = std::find(fields.begin(), fields.end(), *findField(key).field) - fields.begin();
                record.texts[static_cast<std::size_t>(at)] = text;
            };
            set("char.1", row.company);
            set("char.2", row.user);
            set("char.8", row.serial);
            set("num.1", std::to_string(row.serialNumber));
            if (!row.hard.empty())
                set("date.2", row.hard);
            // The only computer id is the file name's length, e.g. "a.lf" gives 4. That is why
            // "computer:4" matches all five rows and each "license-NNNNN.lf" row gets 16.
            record.ids = {static_cast<int32_t>(row.name.size())};
            ASSERT_TRUE(portfolio->putLicense(record).ok());
        }
    }

    // The ids come first and the records are then fetched by them, so the names keep the query's
    // order. The "/licenses/" prefix is stripped.
    std::vector<std::string> namesOf(const LicenseQuery &query, LicenseOrder order = {})
    {
        std::vector<int64_t> ids;
        EXPECT_TRUE(portfolio->licenseIds(query, order, ids).ok());
        std::vector<LicenseRecord> records;
        EXPECT_TRUE(portfolio->licensesByIds(ids, records).ok());
        std::vector<std::string> names;
        for (const auto &record : records)
            names.push_back(record.path.substr(std::string("/licenses/").size()));
        return names;
    }

    // parseSearch returns an empty string when the search parses.
    static LicenseQuery parseQuery(const std::string &search)
    {
        LicenseQuery query;
        EXPECT_EQ(parseSearch(search, query), "");
        return query;
    }

    std::unique_ptr<Portfolio> portfolio = makePortfolio();
};

const std::vector<Row> kRows = {
    {"a.lf", "Globex", "Zed", "S-300", 30, "1/5/2031", LicenseStatus::Opened, "KEY-2"},
    {"b.lf", "acme", "Ada", "s-100", 1001, "12/31/2030", LicenseStatus::Opened, ""},
    {"c.lf", "ACME Labs", "bob", "", 77, "", LicenseStatus::Locked, ""},
    {"d.lf", "Initech", "Ada Lovelace", "X-9", 5, "3/1/2030", LicenseStatus::Damaged, ""},
    {"e.lf", "Beta", "carl", "S-200", 1002, "6/30/2030", LicenseStatus::Opened, "KEY-1"},
};

TEST_F(LicensePages, EachColumnSortsBothWays)
{
    put(kRows);
    struct Case {
        LicenseColumn column;
        std::vector<std::string> ascending;
    };
    // Status ties are broken by path: d.lf (Damaged), c.lf (Locked), then the three opened files.
    const Case cases[] = {
        {LicenseColumn::Path, {"a.lf", "b.lf", "c.lf", "d.lf", "e.lf"}},
        {LicenseColumn::Status, {"d.lf", "c.lf", "a.lf", "b.lf", "e.lf"}},
        // Case folded: "acme" before "ACME Labs"; ties by path.
        {LicenseColumn::Company, {"b.lf", "c.lf", "e.lf", "a.lf", "d.lf"}},
        {LicenseColumn::User, {"b.lf", "d.lf", "c.lf", "e.lf", "a.lf"}},
        {LicenseColumn::Serial, {"c.lf", "b.lf", "e.lf", "a.lf", "d.lf"}},
        // Unset first, then by date, not by text.
        {LicenseColumn::HardExpiration, {"c.lf", "d.lf", "e.lf", "b.lf", "a.lf"}},
        {LicenseColumn::Signer, {"b.lf", "c.lf", "d.lf", "e.lf", "a.lf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.column));
        EXPECT_EQ(namesOf({}, {c.column, false}), c.ascending);
        // Descending is the exact reverse, so ties come in reverse path order as well.
        const std::vector<std::string> descending(c.ascending.rbegin(), c.ascending.rend());
        EXPECT_EQ(namesOf({}, {c.column, true}), descending);
    }
}

TEST_F(LicensePages, SearchesMatchTheirLicenses)
{
    put(kRows);
    struct Case {
        const char *what;
        std::string search;
        std::vector<LicenseStatus> statuses;
        std::optional<bool> isSigned;
        std::vector<std::string> expected;
    };
    // In the "unsigned among the opened" case, a.lf, b.lf and e.lf are opened, but a.lf and e.lf
    // are signed, which leaves b.lf.
    const Case cases[] = {
        {"text in the company, any case", "ACME", {}, {}, {"b.lf", "c.lf"}},
        {"text in the user", "lovelace", {}, {}, {"d.lf"}},
        {"text in the serial's text", "s-", {}, {}, {"a.lf", "b.lf", "e.lf"}},
        // The serial's text, not Product Serial Number's number (e.lf's 1002).
        {"digits of the serial's text", "100", {}, {}, {"b.lf"}},
        {"every word must match", "ada acme", {}, {}, {"b.lf"}},
        {"a field prefix", "user:ada", {}, {}, {"b.lf", "d.lf"}},
        {"a computer", "computer:4", {}, {}, {"a.lf", "b.lf", "c.lf", "d.lf", "e.lf"}},
        {"no match", "nobody", {}, {}, {}},
        {"locked or damaged", "", {LicenseStatus::Locked, LicenseStatus::Damaged}, {}, {"c.lf", "d.lf"}},
        {"unsigned among the opened", "", {LicenseStatus::Opened}, false, {"b.lf"}},
        {"signed, with text", "s-3", {}, true, {"a.lf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        LicenseQuery query;
        ASSERT_EQ(parseSearch(c.search, query), "");
        query.statuses = c.statuses;
        query.isSigned = c.isSigned;
        EXPECT_EQ(namesOf(query), c.expected);
        // The whole list agrees with the ids.
        std::vector<LicenseRecord> all;
        ASSERT_TRUE(portfolio->licenses(query, all).ok());
        // The full list must hold the same number of licenses as the ids give.
        EXPECT_EQ(all.size(), c.expected.size());
    }
}

// A search's ids come from the in-memory text index, the list of licenses from SQL alone: the two
// agree on every kind of search, with the texts of neighbouring licenses end to end in the index
// (a needle across two of them matches neither), and again after a change and after a scan.
TEST_F(LicensePages, TheTextIndexAndTheQueryAgree)
{
    put(kRows);
    // These texts would match only if they ran together. "bc" and "bcd" span f.lf's company "ab"
    // and user "cd", and "efc" spans f.lf's serial "ef" and g.lf's company "CDE". "fa" is inside
    // g.lf's serial "fab".
    put({{"f.lf", "ab", "cd", "ef", 6, "", LicenseStatus::Opened, ""},
         {"g.lf", "CDE", "", "fab", 7, "2/2/2029", LicenseStatus::Opened, "KEY-1"}});
    // A record with no texts at all must stay out of every text match yet still be listed by
    // status.
    LicenseRecord unread;
    unread.path = "/licenses/h.lf";
    unread.status = LicenseStatus::Locked;
    ASSERT_TRUE(portfolio->putLicense(unread).ok());

    struct Case {
        std::string search;
        std::vector<LicenseStatus> statuses;
        std::optional<bool> isSigned;
    };
    const Case cases[] = {
        {"acme", {}, {}},
        {"s-", {}, {}},
        {"ada acme", {}, {}},
        {"bc", {}, {}},
        {"bcd", {}, {}},
        {"fa", {}, {}},
        {"efc", {}, {}},
        {"company:cd", {}, {}},
        {"user:cd", {}, {}},
        {"serial:ab", {}, {}},
        {"\"ada l\"", {}, {}},
        {"char.3:x", {}, {}},
        {"a", {LicenseStatus::Opened}, {}},
        {"e", {}, true},
        {"e computer:4", {}, {}},
        {"", {LicenseStatus::Locked}, {}},
        {"nobody", {}, {}},
        {"ACME b", {}, false},
    };
    const auto agree = [&](const char *when) {
        SCOPED_TRACE(when);
        for (const auto &c : cases) {
            SCOPED_TRACE(c.search);
            LicenseQuery query;
            ASSERT_EQ(parseSearch(c.search, query), "");
            query.statuses = c.statuses;
            query.isSigned = c.isSigned;
            std::vector<LicenseRecord> records;
            ASSERT_TRUE(portfolio->licenses(query, records).ok());
            std::vector<int64_t> expected;
            for (const auto &record : records)
                expected.push_back(record.id);
            std::vector<int64_t> ids;
            ASSERT_TRUE(portfolio->licenseIds(query, {}, ids).ok());
            EXPECT_EQ(ids, expected);
            // The reverse of the path order equals the reversed list, so these licenses are listed
            // in ascending path order.
            ASSERT_TRUE(portfolio->licenseIds(query, {LicenseColumn::Path, true}, ids).ok());
            EXPECT_EQ(ids, std::vector<int64_t>(expected.rbegin(), expected.rend()));
        }
    };
    agree("as put");
    // "bc" matches nothing, though "ab" and "cd" sit side by side in f.lf.
    EXPECT_EQ(namesOf(parseQuery("bc")), std::vector<std::string>{});
    EXPECT_EQ(namesOf(parseQuery("acme")), (std::vector<std::string>{"b.lf", "c.lf"}));

    // Putting b.lf again replaces its texts, so "acme" now finds aa.lf in place of b.lf.
    put({{"b.lf", "Umbrella", "Bea", "s-100", 1001, "", LicenseStatus::Opened, ""},
         {"aa.lf", "Acme West", "cd", "", 8, "", LicenseStatus::Opened, ""}});
    agree("after a change");
    EXPECT_EQ(namesOf(parseQuery("acme")), (std::vector<std::string>{"aa.lf", "c.lf"}));

    // Two real files are added on disk, so the scan, not put, has to bring them into the index.
    for (const char *name : {"x.lf", "y.lf"})
        makeLicense(name, {{"Company Name", std::string("Acme ") + name}, {"User Name", "cd"}});
    ScanCounts counts;
    ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
    ASSERT_EQ(counts.added, 2);
    agree("after a scan");
    // Both words must match: only y.lf's company holds "acme" and "y".
    EXPECT_EQ(namesOf(parseQuery("acme y")).size(), 1u);
}

TEST_F(LicensePages, RowsComeInTheOrderOfTheIdsGivenWithTheirComputerIds)
{
    std::vector<Row> rows;
    // Names run from 10000 to 11199, so path order is number order.
    for (int i = 0; i < 1200; ++i)
        rows.push_back({"license-" + std::to_string(10000 + i) + ".lf", "Co " + std::to_string(i), "", "", 0, "",
                        LicenseStatus::Opened, ""});
    put(rows);
    std::vector<int64_t> ids;
    // Sorted by path descending, ids[k] belongs to license-(11199 - k).
    ASSERT_TRUE(portfolio->licenseIds({}, {LicenseColumn::Path, true}, ids).ok());
    ASSERT_EQ(ids.size(), 1200u);
    // A page from the middle and one across the fetch's chunks, and an id no longer known.
    for (const auto &[from, count] : {std::pair{300, 200}, std::pair{0, 1200}}) {
        std::vector<int64_t> page(ids.begin() + from, ids.begin() + from + count);
        // The unknown id 999999 is put second. It is skipped, so the count and the order of the
        // rest are unchanged.
        page.insert(page.begin() + 1, 999999);
        std::vector<LicenseRecord> records;
        ASSERT_TRUE(portfolio->licensesByIds(page, records).ok());
        ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
        for (int at = 0; at < count; ++at) {
            const int64_t expected = ids[static_cast<std::size_t>(from + at)];
            ASSERT_EQ(records[static_cast<std::size_t>(at)].id, expected);
            EXPECT_EQ(records[static_cast<std::size_t>(at)].path,
                      "/licenses/license-" + std::to_string(10000 + 1199 - from - at) + ".lf");
            // The computer id is 16, the length of each "license-NNNNN.lf" name.
            EXPECT_EQ(records[static_cast<std::size_t>(at)].ids, std::vector<int32_t>{16});
        }
    }
}

TEST_F(LicensePages, AStoppedScanRecordsWhatItReadAndTakesNothingForMissing)
{
    for (const char *name : {"a.lf", "b.lf", "c.lf"})
        makeLicense(name, {{"Company Name", name}});
    ScanCounts counts;
    ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
    ASSERT_EQ(counts.added, 3);
    // These two files exist on disk but have not been scanned yet.
    makeLicense("d.lf", {});
    makeLicense("e.lf", {});

    int asked = 0;
    ScanOptions options;
    options.full = true;
    // Stop is asked for from the fifth ask on, early enough that only one of the two new files is
    // added.
    options.stopRequested = [&] { return ++asked > 4; };
    ASSERT_TRUE(scanPortfolio(*portfolio, options, counts).ok());
    EXPECT_TRUE(counts.stopped);
    EXPECT_EQ(counts.added, 1);
    // The stopped scan marks nothing missing, and every one of the four records stays Opened.
    EXPECT_EQ(counts.missing, 0);
    std::vector<LicenseRecord> records;
    ASSERT_TRUE(portfolio->licenses({}, records).ok());
    ASSERT_EQ(records.size(), 4u);
    for (const auto &record : records)
        EXPECT_EQ(record.status, LicenseStatus::Opened) << record.path;
}

} // namespace
