/*
 * Tests runBulkChange on a saved portfolio holding two scanned licenses. A second Portfolio handle
 * on the same store plays another program whose saves land during the run. The fixture scans,
 * reads the records, saves, loads the keyring, then opens that handle. renaming builds a
 * BulkChange whose change callback edits one record by index. Each test reopens the portfolio
 * afterwards and checks what was kept: folders, each license's events and the pending marks.
 */
#include "portfolio_fixture.h"

#include "portfolio/bulk_change.h"
#include "portfolio/portfolio_scan.h"

namespace {

// Two licenses scanned into a saved portfolio, and a second handle on it: another program.
class BulkChangeRun : public PortfolioFolder {
protected:
    // Any failed step ends the test before its body runs, so each test starts from two records
    // saved in the store.
    void SetUp() override
    {
        portfolio = makePortfolio();
        a = makeLicense("a.lf", {{"Company Name", "Acme"}});
        b = makeLicense("b.lf", {{"Company Name", "Brick"}});
        ScanCounts counts;
        ASSERT_TRUE(scanPortfolio(*portfolio, {}, counts).ok());
        ASSERT_TRUE(portfolio->licenses({}, records).ok());
        ASSERT_EQ(records.size(), 2u);
        ASSERT_TRUE(portfolio->save().ok());
        ASSERT_TRUE(keyring.load(*portfolio).ok());
        other = openPortfolio();
        ASSERT_TRUE(other);
    }

    // What another program does meanwhile: a folder watched, and saved.
    void otherProgramSaves(const std::string &folder)
    {
        // The folder is watched on the other handle, and save is given a callback that watches it
        // again. After this the folder is in the store, which the tests' folder lists check.
        bool added = false;
        ASSERT_TRUE(other->watch(folder, added).ok());
        ASSERT_TRUE(other->save([&] { return other->watch(folder, added); }).ok());
    }

    // Each license's company changed to "Renamed".
    BulkChange renaming()
    {
        BulkChange run;
        // The run calls change with an index from 0 to count - 1, and that index selects the
        // record.
        run.count = records.size();
        run.change = [this](std::size_t at) {
            LicenseChanges changes;
            FieldValue value;
            // Character field 1 is the one the scan fills from "Company Name", as the check at 402
            // reads it back.
            value.field = {FieldKind::Character, 1};
            value.text = "Renamed";
            changes.set(value);
            return changeLicense(*portfolio, keyring, records[at], changes, nullptr);
        };
        return run;
    }

    std::vector<PortfolioEvent> eventsOf(Portfolio &kept, const std::string &file)
    {
        std::vector<PortfolioEvent> events;
        EXPECT_TRUE(kept.events(file, {}, events).ok());
        return events;
    }

    std::unique_ptr<Portfolio> portfolio;
    std::unique_ptr<Portfolio> other;
    LicenseKeyring keyring;
    std::vector<LicenseRecord> records;
    std::string a;
    std::string b;
};

TEST_F(BulkChangeRun, AnotherProgramsSaveDuringTheRunHasEveryChangeRecordedAgain)
{
    BulkChange run = renaming();
    std::vector<std::size_t> tried;
    // changed is called after each license with its index and result, so tried records the order
    // the run went through.
    run.changed = [&](std::size_t at, const LicenseChangeResult &result) {
        EXPECT_TRUE(result.saved && result.problem.empty()) << result.problem;
        tried.push_back(at);
        // After the second license, the other program saves. That save meets the run's own save at
        // the end.
        if (at == 1)
            otherProgramSaves("/other");
    };
    const BulkOutcome outcome = runBulkChange(*portfolio, keyring, run);
    ASSERT_TRUE(outcome.store.ok()) << outcome.store.reason;
    // reached counts licenses tried: both, with no stop asked for.
    EXPECT_EQ(outcome.reached, 2u);
    EXPECT_FALSE(outcome.stopped);
    EXPECT_EQ(tried, (std::vector<std::size_t>{0, 1}));

    auto kept = openPortfolio();
    std::vector<std::string> folders;
    ASSERT_TRUE(kept->folders(folders).ok());
    // The other program's folder survives the run's save, next to the scanned license folder.
    EXPECT_EQ(folders, (std::vector<std::string>{"/other", licenseFolder()}));
    for (const std::string &file : {a, b}) {
        std::optional<LicenseRecord> record;
        ASSERT_TRUE(kept->license(file, record).ok() && record);
        EXPECT_EQ(record->text({FieldKind::Character, 1}), "Renamed") << file;
        const auto events = eventsOf(*kept, file);
        // Each license keeps two events: the scan's, then the change's, which was recorded again
        // after the other save.
        ASSERT_EQ(events.size(), 2u) << file;
        EXPECT_EQ(events[1].kind, EventKind::Changed);
    }
}

TEST_F(BulkChangeRun, MarksAreMadeAgainAfterARefreshAndAStopTakesTheRestsMarksAway)
{
    BulkChange run = renaming();
    // The run records its own event of this kind for each license it changes.
    run.kind = EventKind::Renewed;
    // One mark per license, each holding its path, its texts and "{}". They are put in place
    // before the run changes anything.
    for (const auto &record : records)
        run.pending.push_back({record.path, record.texts, "{}"});
    int refreshed = 0;
    // refresh counts its calls and succeeds, so the test can check it ran once.
    run.refresh = [&] {
        ++refreshed;
        return StoreOutcome::success();
    };
    // The marks' save meets one other save, the last save another.
    otherProgramSaves("/before");
    // Every change is followed by another save from the other program.
    run.changed = [&](std::size_t, const LicenseChangeResult &) { otherProgramSaves("/during"); };
    int asked = 0;
    // The first ask returns false and every later one true, so the run stops after one license.
    run.stopRequested = [&] { return ++asked > 1; };
    const BulkOutcome outcome = runBulkChange(*portfolio, keyring, run);
    ASSERT_TRUE(outcome.store.ok()) << outcome.store.reason;
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(outcome.reached, 1u);
    EXPECT_TRUE(outcome.stopped);

    auto kept = openPortfolio();
    std::vector<std::string> folders;
    ASSERT_TRUE(kept->folders(folders).ok());
    EXPECT_EQ(folders, (std::vector<std::string>{"/before", "/during", licenseFolder()}));
    std::vector<Portfolio::PendingRenewal> pending;
    ASSERT_TRUE(kept->pending(pending).ok());
    // The stop leaves no marks: the finished license's mark is settled, and the rest's are taken
    // away.
    EXPECT_TRUE(pending.empty());
    // The change recorded its own "changed" event, which the other program's save dropped; the
    // run's event is the one recorded again.
    const auto events = eventsOf(*kept, a);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, EventKind::Renewed);
    // b.lf was never changed, so it keeps only its scan event.
    EXPECT_EQ(eventsOf(*kept, b).size(), 1u);
}

TEST_F(BulkChangeRun, ALicenseSavedButNotRecordedEndsTheRunWithItsMarksKept)
{
    BulkChange run;
    run.count = records.size();
    for (const auto &record : records)
        run.pending.push_back({record.path, record.texts, "{}"});
    int changes = 0;
    run.change = [&](std::size_t) {
        ++changes;
        // The result says saved, with a problem, for record 0. That is a license written but not
        // recorded in the portfolio.
        return LicenseChangeResult{true, "the portfolio refused", records[0], "{}"};
    };
    const BulkOutcome outcome = runBulkChange(*portfolio, keyring, run);
    // The problem text becomes the reason of a Database error, and the run ends after that one
    // license.
    EXPECT_EQ(outcome.store.error, StoreError::Database);
    EXPECT_EQ(outcome.store.reason, "the portfolio refused");
    EXPECT_EQ(outcome.reached, 1u);
    EXPECT_EQ(changes, 1);
    // Not saved after the marks: the next scan settles both.
    std::vector<Portfolio::PendingRenewal> pending;
    ASSERT_TRUE(openPortfolio()->pending(pending).ok());
    // Both marks are still there when the portfolio is reopened.
    EXPECT_EQ(pending.size(), 2u);
}

} // namespace
