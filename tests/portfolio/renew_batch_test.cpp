/*
 * Checks that a renewal plan built from scanned license records moves each Hard Expiration Date,
 * and that renewPlanned applies the plan, reports progress and leaves the portfolio with updated
 * records, a history and nothing pending. Each test follows the same order: make the portfolio and
 * license files, scan, read the records, plan, load a keyring from the portfolio, run, then read
 * the results back. The second test shows that a stop request ends the batch part way and leaves
 * the unreached files unchanged.
 */
#include "portfolio_fixture.h"

#include "portfolio/portfolio_scan.h"
#include "portfolio/renew_batch.h"

namespace {

using RenewBatch = PortfolioFolder;

// The Hard Expiration Date the file holds.
std::string hardDate(const std::string &file, const char *password)
{
    LicenseSession session;
    EXPECT_TRUE(session.open(file, password).ok());
    DateValue date{};
    // Date variable 2 is read and its three parts joined in stored order, which the checks expect
    // as month/day/year, e.g. 12/15/2027.
    EXPECT_TRUE(session.readDate(2, date).ok());
    return std::to_string(date[0]) + "/" + std::to_string(date[1]) + "/" + std::to_string(date[2]);
}

TEST_F(RenewBatch, RenewsWhatThePlanCanAndSaysWhyNotForTheRest)
{
    auto portfolio = makePortfolio();
    const std::string a = makeLicense("a.lf", {{"Hard Expiration Date", "12/15/2026"}});
    const std::string b = makeLicense("b.lf", {{"Hard Expiration Date", "2/28/2027"}});
    // c.lf sets no fields, so it has no expiration date to move.
    makeLicense("c.lf", {});
    ScanCounts counts;
    ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
    std::vector<LicenseRecord> records;
    ASSERT_TRUE(portfolio->licenses({}, records).ok());

    RenewPlan plan;
    plan.byDays = 365;
    auto items = planRenewals(records, plan);
    // Every record yields an item, including the one that cannot be renewed.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(plannedMoves(items[0]), "date.2 12/15/2026 -> 12/15/2027");
    // A shift of 365 days from 2/28/2027 lands on 2/28/2028, because 2027 is not a leap year.
    EXPECT_EQ(plannedMoves(items[1]), "date.2 2/28/2027 -> 2/28/2028");
    EXPECT_EQ(items[2].problem, "no expiration date is set");

    std::vector<int> progress;
    RenewRunOptions options;
    // One int records both counts: done 1 of total 2 is stored as 12.
    options.progress = [&](int done, int total) { progress.push_back(done * 10 + total); };
    LicenseKeyring keyring;
    ASSERT_TRUE(keyring.load(*portfolio).ok());
    ASSERT_TRUE(renewPlanned(*portfolio, keyring, items, options).ok());
    // The total is 2, not 3, so the item with a problem is not counted.
    EXPECT_EQ(progress, (std::vector<int>{12, 22}));
    EXPECT_TRUE(items[0].renewed);
    EXPECT_TRUE(items[1].renewed);
    EXPECT_FALSE(items[2].renewed);
    EXPECT_EQ(hardDate(a, licensePassword), "12/15/2027");
    EXPECT_EQ(hardDate(b, licensePassword), "2/28/2028");

    // Kept: the records, the history, nothing pending.
    auto reopened = openPortfolio();
    std::optional<LicenseRecord> record;
    ASSERT_TRUE(reopened->license(a, record).ok());
    EXPECT_EQ(isoDate(record->text({FieldKind::Date, 2})), "2027-12-15");
    std::vector<PortfolioEvent> events;
    ASSERT_TRUE(reopened->events(b, {}, events).ok());
    // b has exactly two events, and the later one is the renewal.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, EventKind::Renewed);
    std::vector<Portfolio::PendingRenewal> pending;
    ASSERT_TRUE(reopened->pending(pending).ok());
    EXPECT_TRUE(pending.empty());
}

TEST_F(RenewBatch, AStoppedRunLeavesTheRestAsTheyWereAndNothingPending)
{
    auto portfolio = makePortfolio();
    const std::string a = makeLicense("a.lf", {{"Hard Expiration Date", "12/15/2026"}});
    const std::string b = makeLicense("b.lf", {{"Hard Expiration Date", "2/28/2027"}});
    ScanCounts counts;
    ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
    std::vector<LicenseRecord> records;
    ASSERT_TRUE(portfolio->licenses({}, records).ok());
    RenewPlan plan;
    // A fixed target date replaces a shift, so both files would move to 1/31/2031.
    plan.toIso = "2031-01-31";
    auto items = planRenewals(records, plan);
    int asked = 0;
    RenewRunOptions options;
    // The first call returns false and every later call returns true, so a is renewed and the run
    // stops before b.
    options.stopRequested = [&] { return ++asked > 1; };
    LicenseKeyring keyring;
    ASSERT_TRUE(keyring.load(*portfolio).ok());
    ASSERT_TRUE(renewPlanned(*portfolio, keyring, items, options).ok());
    EXPECT_TRUE(items[0].renewed);
    EXPECT_FALSE(items[1].renewed);
    EXPECT_EQ(items[1].problem, "stopped");
    EXPECT_EQ(hardDate(a, licensePassword), "1/31/2031");
    EXPECT_EQ(hardDate(b, licensePassword), "2/28/2027");
    std::vector<Portfolio::PendingRenewal> pending;
    ASSERT_TRUE(openPortfolio()->pending(pending).ok());
    EXPECT_TRUE(pending.empty());
}

} // namespace
