/*
 * Gives the portfolio window tests a shared setting: a temporary folder that holds the settings, a
 * folder of license files and a sealed portfolio file, with scripted dialogs that answer the
 * window's questions. The constructor sends QSettings to the temporary folder, clears the settings
 * and sets the strength variable, so no test sees another test's state. A test first makes its
 * license files and then calls makePortfolio, which watches the folder, learns the license
 * password, scans and saves. Only after that can openWindow or openPortfolio open the file.
 * openWindow queues the portfolio password before it shows the window and then waits for the
 * window's work to finish.
 */
#pragma once

#include "gui/kit/program_settings.h"
#include "gui/kit/qt_printers.h"
#include "gui/portfolio_window/portfolio_form.h"
#include "license_model/field_names.h"
#include "license_model/license_session.h"
#include "portfolio/portfolio_scan.h"
#include "portfolio/sealed_file_storage.h"
#include "support/license_fixture.h"
#include "support/scripted_dialogs.h"

#include <QListWidget>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

// A portfolio at the cheapest strength watching a folder of license files, scanned and saved, and
// the settings kept in the temp folder.
class PortfolioWindowTest : public ::testing::Test {
protected:
    static constexpr const char *portfolioPassword = "portfolio secret 1";
    static constexpr const char *licensePassword = "license secret 1";

    PortfolioWindowTest()
    {
        // The variable is set in the constructor, before any file is sealed or opened in the test.
        setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
        // Settings are written under the temporary folder, and the clear on the next line starts
        // each test from empty settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(temp.path() + "/settings"));
        programSettings().clear();
        std::filesystem::create_directories(licenseFolder());
    }

    std::string portfolioPath() const { return temp.file("portfolio"); }
    std::string licenseFolder() const { return temp.path() + "/licenses"; }

    // A license file of the folder with values by caption or key, as typed.
    std::string makeLicense(const std::string &name, const std::vector<std::pair<std::string, std::string>> &values,
                            const char *password = licensePassword)
    {
        const std::string file = licenseFolder() + "/" + name;
        LicenseSession session;
        // EXPECT is used instead of ASSERT because gtest's ASSERT cannot be used in a function
        // that returns a value; a failure is recorded and the file name is still returned.
        EXPECT_TRUE(session.createOpen(file, password, VL_KDF_MIN).ok()) << file;
        LicenseChanges changes;
        for (const auto &[field, text] : values) {
            FieldValue value;
            std::string problem;
            // findField takes a caption such as "Company Name", and valueFromText converts the
            // text by that field's kind, so a date is typed as "12/31/2030".
            EXPECT_TRUE(valueFromText(*findField(field).field, text, value, problem)) << problem;
            changes.set(value);
        }
        EXPECT_EQ(session.apply(changes).firstFailure, VL_OK);
        return file;
    }

    // The portfolio made, the folder watched, the license password known, the files scanned.
    void makePortfolio()
    {
        std::unique_ptr<SealedFileStorage> storage;
        // An ASSERT that fails here returns only from makePortfolio, so the calling test goes on
        // without a saved portfolio and fails later.
        ASSERT_TRUE(SealedFileStorage::create(portfolioPath(), portfolioPassword, SealStrength::Minimum, storage).ok());
        Portfolio portfolio(std::move(storage));
        ASSERT_TRUE(portfolio.prepareNew().ok());
        // One flag receives the answers of both watch and addPassword, and it is never checked.
        bool added = false;
        ASSERT_TRUE(portfolio.watch(licenseFolder(), added).ok());
        ASSERT_TRUE(portfolio.addPassword(licensePassword, added).ok());
        ScanCounts counts;
        // The scan runs before the save, so the saved portfolio already holds the folder's license
        // files when a window opens it.
        ASSERT_TRUE(scanPortfolio(portfolio, {}, counts).ok());
        ASSERT_TRUE(portfolio.save().ok());
    }

    std::unique_ptr<Portfolio> openPortfolio()
    {
        std::unique_ptr<SealedFileStorage> storage;
        EXPECT_TRUE(SealedFileStorage::open(portfolioPath(), portfolioPassword, storage).ok());
        auto portfolio = std::make_unique<Portfolio>(std::move(storage));
        EXPECT_TRUE(portfolio->prepareOpened().ok());
        return portfolio;
    }

    // A window on the portfolio, shown and opened with its password.
    std::unique_ptr<TPortfolioForm> openWindow(const char *password = portfolioPassword)
    {
        auto form = std::make_unique<TPortfolioForm>(dialogs);
        form->setPortfolioPath(QString::fromStdString(portfolioPath()));
        // The password is queued before show, so it is there when the window asks for it while
        // opening the portfolio.
        dialogs.answerInput(QString::fromUtf8(password));
        QSignalSpy finished(form.get(), &TPortfolioForm::workFinished);
        form->show();
        // The wait is bounded at ten seconds; a window whose work never ends fails the test here
        // but is still returned.
        EXPECT_TRUE(finished.wait(10000));
        return form;
    }

    // Waits for the window's work to end.
    static void waitForWork(TPortfolioForm &form)
    {
        // Returning at once when the window is idle matters: a spy made after workFinished was
        // already emitted would wait the full ten seconds and fail.
        if (!form.isBusy())
            return;
        QSignalSpy finished(&form, &TPortfolioForm::workFinished);
        EXPECT_TRUE(finished.wait(10000));
    }

    // The file names of the table's rows, in order.
    static std::vector<std::string> rowNames(const TPortfolioForm &form)
    {
        std::vector<std::string> names;
        for (int row = 0; row < form.model()->rowCount(); ++row) {
            const std::string path = form.model()->record(row)->path;
            // rfind returns npos for a path without '/', and npos + 1 wraps to 0, so the whole
            // path is kept; ".../licenses/acme.lf" gives "acme.lf".
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        return names;
    }

    // Returns the row whose text equals the name exactly, or -1 when no saved search has that
    // name.
    static int searchRow(const TPortfolioForm &form, const QString &name)
    {
        for (int row = 0; row < form.lstSearches->count(); ++row)
            if (form.lstSearches->item(row)->text() == name)
                return row;
        return -1;
    }

    TempFolder temp;
    ScriptedDialogs dialogs;
};
