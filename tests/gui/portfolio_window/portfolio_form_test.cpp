/*
 * Drives the portfolio window over six licenses and a portfolio made in SetUp, with every answer
 * scripted through the fixture's dialogs. The tests cover opening with the portfolio password, the
 * expiry banner and its warning-days setting, sidebar searches and search text, sorting, the
 * details pane, choosing and opening a license, scans, added passwords, watched folders, saved
 * searches, CSV export and kept geometry. Each test opens its own window with openWindow and reads
 * the shown rows through rowNames; scans run as background work that waitForWork waits out. Dates
 * are set relative to today so the expiry periods hold whenever the tests run.
 */
#include "portfolio_window_fixture.h"

#include "gui/kit/background_work.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Today moved by days, as a license keeps a date.
std::string fromToday(int days)
{
    // addDays gives YYYY-MM-DD; the parts are reordered to M/D/YYYY with stoi dropping leading
    // zeros, so "2030-03-05" becomes "3/5/2030".
    const std::string iso = addDays(todayIso(), days);
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

class PortfolioForm : public PortfolioWindowTest {
protected:
    // Six licenses: two expiring within 30 days, one within 60, one expired, one locked, one signed
    // by no one and far off.
    void SetUp() override
    {
        // acme expires hard in 10 days and acme-labs soft in 25, so both fall within 30 days; a
        // soft expiry counts toward the warning as well.
        makeLicense("acme.lf",
                    {{"Company Name", "ACME, Inc."}, {"User Name", "Ada"}, {"Hard Expiration Date", fromToday(10)}});
        makeLicense("acme-labs.lf", {{"Company Name", "Acme Labs"}, {"Soft Expiration Date", fromToday(25)}});
        makeLicense("globex.lf", {{"Company Name", "Globex"}, {"Hard Expiration Date", fromToday(45)}});
        // Expired three days ago, so it shows under Expired but never in a count of what expires
        // soon.
        makeLicense("initech.lf", {{"Company Name", "Initech"}, {"Hard Expiration Date", fromToday(-3)}});
        // char.8 holds "UMB-7", which the "umb-7" search finds; umbrella has no expiry date at
        // all.
        makeLicense("umbrella.lf", {{"Company Name", "Umbrella"}, {"char.8", "UMB-7"}});
        // Sealed with a password other than the licenses', so the portfolio cannot read it until
        // that password is added.
        makeLicense("locked.lf", {{"Company Name", "Hooli"}}, "another password");
        makePortfolio();
    }
};

TEST_F(PortfolioForm, OpensWithItsPasswordAndWarnsOfWhatExpiresSoon)
{
    auto form = openWindow();
    ASSERT_TRUE(form->isOpen());
    const auto asked = dialogs.inputRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].masked);
    // What was typed is wiped once the key is derived.
    ASSERT_EQ(dialogs.handed().size(), 1u);
    // The typed password is either empty or wholly NUL characters, so nothing of it stays
    // readable.
    EXPECT_TRUE(dialogs.handed()[0].text.isEmpty() ||
                dialogs.handed()[0].text.count(QChar(0)) == dialogs.handed()[0].text.size());
    // With no sort asked for, rows come in file-name order.
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"acme-labs.lf", "acme.lf", "globex.lf", "initech.lf",
                                                         "locked.lf", "umbrella.lf"}));
    EXPECT_EQ(form->lblStatus->text(), "6 licenses");
    EXPECT_FALSE(form->banner->isHidden());
    // Two of six: acme at 10 days and acme-labs at 25; globex at 45 is outside the period and
    // initech is already expired.
    EXPECT_EQ(form->lblBanner->text(), "2 licenses expire within 30 days.");

    form->btnShowExpiring->click();
    EXPECT_EQ(form->lstSearches->currentItem()->text(), "Expiring within 30 days");
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"acme-labs.lf", "acme.lf"}));
}

TEST_F(PortfolioForm, TheWarningPeriodIsASetting)
{
    struct Case {
        int days;
        QString banner; // empty: none shown
        std::vector<std::string> shown;
    };
    // At 50 days globex at 45 joins; at 12 only acme at 10 remains; at 2 nothing qualifies, so no
    // banner shows.
    const Case cases[] = {
        {50, "3 licenses expire within 50 days.", {"acme-labs.lf", "acme.lf", "globex.lf"}},
        {12, "1 license expires within 12 days.", {"acme.lf"}},
        {2, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.days);
        // The setting is read when a window opens, so it is set before openWindow.
        programSettings().setValue("PortfolioWindow/WarningDays", c.days);
        auto form = openWindow();
        EXPECT_EQ(form->banner->isHidden(), c.banner.isEmpty());
        if (c.banner.isEmpty())
            continue;
        EXPECT_EQ(form->lblBanner->text(), c.banner);
        // Its own search beside the offered ones.
        EXPECT_GE(searchRow(*form, QStringLiteral("Expiring within %1 days").arg(c.days)), 0);
        form->btnShowExpiring->click();
        EXPECT_EQ(rowNames(*form), c.shown);
    }
}

TEST_F(PortfolioForm, AWrongPasswordOpensNothingAndOpenAsksAgain)
{
    auto form = openWindow("not the password");
    EXPECT_FALSE(form->isOpen());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains("wrong password")) << dialogs.messages()[0].toStdString();
    EXPECT_TRUE(form->btnOpen->isEnabled());
    EXPECT_FALSE(form->btnScan->isEnabled());
    EXPECT_EQ(form->model()->rowCount(), 0);

    // The answer is queued before Open is clicked, because the click asks for it straight away.
    dialogs.answerInput(QString::fromUtf8(portfolioPassword));
    form->btnOpen->click();
    waitForWork(*form);
    EXPECT_TRUE(form->isOpen());
    EXPECT_FALSE(form->btnOpen->isEnabled());
}

TEST_F(PortfolioForm, SidebarAndSearchFieldChooseTheRows)
{
    auto form = openWindow();
    struct Case {
        const char *sidebar;
        const char *search;
        std::vector<std::string> expected;
    };
    // Sidebar and search text both narrow the rows; "field:" terms match one field, bare words
    // match any text, and "user:ada acme" needs both to match. Unsigned leaves out locked.lf,
    // whose signature cannot be read.
    const Case cases[] = {
        {"All", "", {"acme-labs.lf", "acme.lf", "globex.lf", "initech.lf", "locked.lf", "umbrella.lf"}},
        {"Expiring within 30 days", "", {"acme-labs.lf", "acme.lf"}},
        {"Expiring within 60 days", "", {"acme-labs.lf", "acme.lf", "globex.lf"}},
        {"Expiring within 90 days", "labs", {"acme-labs.lf"}},
        {"Expired", "", {"initech.lf"}},
        {"Locked or damaged", "", {"locked.lf"}},
        {"Unsigned", "", {"acme-labs.lf", "acme.lf", "globex.lf", "initech.lf", "umbrella.lf"}},
        {"All", "ACME", {"acme-labs.lf", "acme.lf"}},
        {"All", "ada", {"acme.lf"}},
        {"All", "umb-7", {"umbrella.lf"}},
        {"All", "company:glob", {"globex.lf"}},
        {"All", "user:ada acme", {"acme.lf"}},
        {"All", "nobody", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.sidebar) + " / " + c.search);
        form->lstSearches->setCurrentRow(searchRow(*form, c.sidebar));
        form->txtSearch->setText(c.search);
        EXPECT_EQ(rowNames(*form), c.expected);
        EXPECT_TRUE(form->lblSearchProblem->isHidden());
    }
}

TEST_F(PortfolioForm, ASearchThatCannotBeReadSaysWhyAndKeepsTheRows)
{
    auto form = openWindow();
    // The first text narrows to the two acme files; the second fails to parse and the rows of the
    // first stay shown.
    form->txtSearch->setText("company:acme");
    form->txtSearch->setText("company:acme computer:abc");
    EXPECT_FALSE(form->lblSearchProblem->isHidden());
    EXPECT_TRUE(form->lblSearchProblem->text().contains("a computer ID is a whole number"));
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"acme-labs.lf", "acme.lf"}));
}

TEST_F(PortfolioForm, SortingAColumnOrdersTheRows)
{
    auto form = openWindow();
    // Descending hard expiry: globex at 45, acme at 10, initech at -3, then the three files that
    // have no hard date.
    form->tblLicenses->sortByColumn(LicenseTableModel::HardExpiry, Qt::DescendingOrder);
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"globex.lf", "acme.lf", "initech.lf", "umbrella.lf",
                                                         "locked.lf", "acme-labs.lf"}));
    // locked.lf comes first because its company is not known and sorts before any name.
    form->tblLicenses->sortByColumn(LicenseTableModel::Company, Qt::AscendingOrder);
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"locked.lf", "acme-labs.lf", "acme.lf", "globex.lf",
                                                         "initech.lf", "umbrella.lf"}));
}

TEST_F(PortfolioForm, TheDetailsShowEveryFieldTheSignatureAndTheHistory)
{
    auto form = openWindow();
    // Row 1 in file order is acme.lf.
    form->tblLicenses->setCurrentIndex(form->model()->index(1, 0));
    const QString details = form->txtDetails->toPlainText();
    EXPECT_TRUE(details.contains("File: " + QString::fromStdString(licenseFolder()) + "/acme.lf"));
    EXPECT_TRUE(details.contains("Status: opened"));
    EXPECT_TRUE(details.contains("Signature: not signed"));
    EXPECT_TRUE(details.contains("char.1 Company Name: ACME, Inc."));
    EXPECT_TRUE(details.contains("char.2 User Name: Ada"));
    // num.29 is listed though the license never set it, because the details show every field.
    EXPECT_TRUE(details.contains("num.29 "));
    EXPECT_TRUE(details.contains("date.2 Hard Expiration Date: " + QString::fromStdString(fromToday(10))));
    EXPECT_TRUE(details.contains("History:\n"));
    EXPECT_TRUE(details.contains("  found"));

    // Row 4 in file order is locked.lf, whose values cannot be read.
    form->tblLicenses->setCurrentIndex(form->model()->index(4, 0));
    EXPECT_TRUE(form->txtDetails->toPlainText().contains("Status: locked"));
    EXPECT_TRUE(form->txtDetails->toPlainText().contains("Its values are not known"));
}

TEST_F(PortfolioForm, ReturnOrADoubleClickChoosesTheLicenseWhichOpensWithoutAPassword)
{
    auto form = openWindow();
    QSignalSpy chosen(form.get(), &TPortfolioForm::licenseChosen);
    form->tblLicenses->setFocus();
    form->tblLicenses->setCurrentIndex(form->model()->index(2, 0));
    QTest::keyClick(form->tblLicenses, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1);
    const QString file = chosen.at(0).at(0).toString();
    EXPECT_EQ(file.toStdString(), licenseFolder() + "/globex.lf");

    LicenseSession session;
    // The portfolio supplies the key, so the only password asked for so far is the portfolio's
    // own.
    ASSERT_TRUE(form->openLicense(session, file).ok());
    std::string company;
    ASSERT_TRUE(session.readChar(1, company).ok());
    EXPECT_EQ(company, "Globex");
    // No password asked beyond the portfolio's.
    EXPECT_EQ(dialogs.inputRequests().size(), 1u);

    LicenseSession locked;
    // locked.lf is sealed with a password the portfolio does not hold, so opening it reports
    // VL_ERR_PASSWORD.
    EXPECT_EQ(form->openLicense(locked, QString::fromStdString(licenseFolder() + "/locked.lf")).code, VL_ERR_PASSWORD);
}

// A file the portfolio has no key for (made after the scan, with a salt of its own) costs a
// derivation, which runs off the window's thread while its event loop turns.
TEST_F(PortfolioForm, OpeningAChosenLicenseDerivesOffTheWindowsThread)
{
    auto form = openWindow();
    // Made after the window opened, so no scan has seen it and its key must be derived.
    const std::string file = makeLicense("later.lf", {{"Company Name", "Later Ltd"}});
    const std::thread::id windowThread = std::this_thread::get_id();
    std::atomic<bool> offThread = false;
    // The hook runs before each background step, records whether it is off the window's thread and
    // sleeps 200 ms so the timer gets time to fire.
    BackgroundWork::setBeforeEachStepForTests([&] {
        offThread = std::this_thread::get_id() != windowThread;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // A 10 ms timer; more than five ticks during openLicense proves the event loop kept turning
    // while it waited.
    ticker.start(10);
    LicenseSession session;
    const LicenseOutcome opened = form->openLicense(session, QString::fromStdString(file));
    // Cleared before any assertion can return early, so later tests never run with the sleeping
    // hook.
    BackgroundWork::setBeforeEachStepForTests({});
    ASSERT_TRUE(opened.ok());
    EXPECT_TRUE(offThread);
    EXPECT_GT(ticks, 5);
    std::string company;
    ASSERT_TRUE(session.readChar(1, company).ok());
    EXPECT_EQ(company, "Later Ltd");
}

TEST_F(PortfolioForm, ScanNowFindsNewLicensesAndKeepsThemInThePortfolio)
{
    auto form = openWindow();
    makeLicense("new.lf", {{"Company Name", "Newco"}});
    form->btnScan->click();
    // The scan is still running right after the click, and Scan is disabled until it ends.
    EXPECT_TRUE(form->isBusy());
    EXPECT_FALSE(form->btnScan->isEnabled());
    waitForWork(*form);
    // new.lf is new, the five readable licenses are unchanged and locked.lf is counted as locked:
    // seven in all.
    EXPECT_EQ(form->lblStatus->text(), "Scanned: new 1, changed 0, unchanged 5, locked 1, damaged 0, missing 0");
    EXPECT_EQ(form->model()->rowCount(), 7);
    EXPECT_TRUE(form->btnScan->isEnabled());

    std::vector<LicenseRecord> records;
    // A separately opened portfolio holds all seven records, so the scan saved them.
    ASSERT_TRUE(openPortfolio()->licenses({}, records).ok());
    EXPECT_EQ(records.size(), 7u);
}

TEST_F(PortfolioForm, ASearchTypedDuringAScanShowsWhenTheScanEnds)
{
    auto form = openWindow();
    makeLicense("acme-new.lf", {{"Company Name", "Acme New"}});
    form->btnScan->click();
    ASSERT_TRUE(form->isBusy());
    // The search and sort asked for during the scan apply when it ends; descending by name puts
    // "acme.lf" first because '.' follows '-', and "acme-new" after "acme-labs".
    form->txtSearch->setText("acme");
    form->tblLicenses->sortByColumn(LicenseTableModel::File, Qt::DescendingOrder);
    waitForWork(*form);
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"acme.lf", "acme-new.lf", "acme-labs.lf"}));
}

TEST_F(PortfolioForm, AnAddedLicensePasswordIsWipedAndOpensTheLockedLicense)
{
    auto form = openWindow();
    dialogs.answerInput(QStringLiteral("another password"));
    form->btnAddPassword->click();
    const auto asked = dialogs.inputRequests();
    // The second request is the added license password, after the portfolio password.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[1].masked);
    ASSERT_EQ(dialogs.handed().size(), 2u);
    EXPECT_EQ(dialogs.handed()[1].text.count(QChar(0)), dialogs.handed()[1].text.size());
    EXPECT_TRUE(form->lblStatus->text().startsWith("Added the license password"));

    form->btnScan->click();
    waitForWork(*form);
    // With the added password the scan reads locked.lf, so it moves from locked to changed.
    EXPECT_EQ(form->lblStatus->text(), "Scanned: new 0, changed 1, unchanged 5, locked 0, damaged 0, missing 0");
    LicenseSession session;
    EXPECT_TRUE(form->openLicense(session, QString::fromStdString(licenseFolder() + "/locked.lf")).ok());
}

TEST_F(PortfolioForm, AWatchedFolderIsKeptAndItsLicensesFoundByTheNextScan)
{
    auto form = openWindow();
    const std::string other = temp.path() + "/more";
    std::filesystem::create_directories(other);
    {
        LicenseSession session;
        // Made in a folder the window does not watch yet, so only a scan after watching can find
        // it.
        ASSERT_TRUE(session.createOpen(other + "/far.lf", licensePassword, VL_KDF_MIN).ok());
    }
    // The chosen path ends in a slash, yet the status and the stored folder both show it without
    // one.
    dialogs.confirmFile(QString::fromStdString(other + "/"));
    form->btnWatch->click();
    EXPECT_EQ(form->lblStatus->text().toStdString(), "Watching " + other + "; Scan Now reads its licenses.");
    std::vector<std::string> folders;
    ASSERT_TRUE(openPortfolio()->folders(folders).ok());
    EXPECT_EQ(folders, (std::vector<std::string>{licenseFolder(), other}));

    form->btnScan->click();
    waitForWork(*form);
    // Seven rows: the six from SetUp plus far.lf from the new folder.
    EXPECT_EQ(form->model()->rowCount(), 7);
}

TEST_F(PortfolioForm, SavedSearchesAreKeptForTheNextWindowAndCanBeForgotten)
{
    {
        auto form = openWindow();
        // The saved search keeps both the sidebar search and the typed text.
        form->lstSearches->setCurrentRow(searchRow(*form, "Expiring within 60 days"));
        form->txtSearch->setText("acme");
        dialogs.answerInput(QStringLiteral("Acme soon"));
        form->btnSaveSearch->click();
        EXPECT_EQ(form->lstSearches->currentItem()->text(), "Acme soon");
        EXPECT_TRUE(form->btnForgetSearch->isEnabled());
        form->close();
    }
    auto form = openWindow();
    // A new window lists the search, so it was stored with the window's settings.
    const int saved = searchRow(*form, "Acme soon");
    ASSERT_GE(saved, 0);
    form->lstSearches->setCurrentRow(saved);
    EXPECT_EQ(form->txtSearch->text(), "acme");
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"acme-labs.lf", "acme.lf"}));

    form->btnForgetSearch->click();
    EXPECT_EQ(searchRow(*form, "Acme soon"), -1);
    // Forgetting the current search moves the selection back to All.
    EXPECT_EQ(form->lstSearches->currentItem()->text(), "All");
}

TEST_F(PortfolioForm, ExportWritesTheSearchsRowsInTheTablesOrderWithEveryField)
{
    auto form = openWindow();
    form->txtSearch->setText("acme");
    // Descending by company puts "ACME, Inc." before "Acme Labs", the order a comparison that
    // ignores case gives, since ',' follows the blank.
    form->tblLicenses->sortByColumn(LicenseTableModel::Company, Qt::DescendingOrder);
    const QString file = QString::fromStdString(temp.file("out.csv"));
    dialogs.confirmFile(file);
    form->btnExport->click();
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split("\r\n");
    ASSERT_EQ(lines.size(), 4); // the header, two rows and the empty text after the last line end
    EXPECT_TRUE(lines[0].startsWith("File,Status,Signed By,Company Name,User Name,"));
    // File, Status and Signed By plus one column per field: 3 + N columns, so 2 + N commas.
    EXPECT_EQ(lines[0].count(','), 2 + static_cast<int>(allFields().size()));
    // A company holding a comma is quoted, and the empty Signed By leaves two commas side by side.
    EXPECT_TRUE(lines[1].startsWith(QString::fromStdString(licenseFolder()) + "/acme.lf,opened,,\"ACME, Inc.\",Ada,"));
    EXPECT_TRUE(lines[2].startsWith(QString::fromStdString(licenseFolder()) + "/acme-labs.lf,opened,,Acme Labs,,"));
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(form->lblStatus->text(), "Exported 2 licenses to " + file);
}

TEST_F(PortfolioForm, TheWindowKeepsItsPlaceAndSize)
{
    {
        auto form = openWindow();
        // The geometry set before close is restored in the next window.
        form->setGeometry(40, 50, 700, 400);
        form->close();
    }
    auto form = openWindow();
    EXPECT_EQ(form->size(), QSize(700, 400));
}

} // namespace
