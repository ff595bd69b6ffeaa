/*
 * Fixture shared by the portfolio tests: a temporary folder, fixed passwords, and helpers to make
 * and reopen a portfolio and to create or edit license files. The constructor sets
 * VESTLOCK_TEST_STRENGTH before anything is sealed. openPortfolio needs the file that
 * makePortfolio saved at portfolioPath. License values are parsed from text through findField and
 * valueFromText, just as typed input would be, and applied in one LicenseSession call.
 */
#pragma once

#include "license_model/license_session.h"
#include "portfolio/portfolio_store.h"
#include "portfolio/sealed_file_storage.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

// A temp folder with a portfolio made at the minimum strength, and license files made through the
// license session.
class PortfolioFolder : public ::testing::Test {
protected:
    static constexpr const char *portfolioPassword = "portfolio secret 1";
    static constexpr const char *licensePassword = "license secret 1";

    // setenv with overwrite 1 replaces any earlier value, and the setting lasts for the rest of
    // the test process.
    PortfolioFolder() { setenv("VESTLOCK_TEST_STRENGTH", "1", 1); }

    std::string portfolioPath() const { return temp.file("portfolio"); }

    // A new portfolio, saved once, with the license folder "licenses" watched and licensePassword known.
    std::unique_ptr<Portfolio> makePortfolio()
    {
        std::unique_ptr<SealedFileStorage> storage;
        const StoreOutcome made =
            SealedFileStorage::create(portfolioPath(), portfolioPassword, SealStrength::Minimum, storage);
        EXPECT_TRUE(made.ok()) << made.reason;
        // The Portfolio takes over the storage. Both the watched folder and the password are
        // recorded before the one save, so a later openPortfolio finds both.
        auto portfolio = std::make_unique<Portfolio>(std::move(storage));
        EXPECT_TRUE(portfolio->prepareNew().ok());
        bool added = false;
        EXPECT_TRUE(portfolio->watch(licenseFolder(), added).ok());
        EXPECT_TRUE(portfolio->addPassword(licensePassword, added).ok());
        const StoreOutcome saved = portfolio->save();
        EXPECT_TRUE(saved.ok()) << saved.reason;
        return portfolio;
    }

    std::unique_ptr<Portfolio> openPortfolio(const char *password = portfolioPassword)
    {
        std::unique_ptr<SealedFileStorage> storage;
        const StoreOutcome opened = SealedFileStorage::open(portfolioPath(), password, storage);
        EXPECT_TRUE(opened.ok()) << opened.reason;
        // The failure is already reported above; returning null keeps prepareOpened from running
        // without storage.
        if (!opened.ok())
            return nullptr;
        auto portfolio = std::make_unique<Portfolio>(std::move(storage));
        EXPECT_TRUE(portfolio->prepareOpened().ok());
        return portfolio;
    }

    std::string licenseFolder() const { return temp.path() + "/licenses"; }

    // A license file in the license folder with changes (fields by caption or key, values as typed).
    std::string makeLicense(const std::string &name, const std::vector<std::pair<std::string, std::string>> &values,
                            const std::vector<int32_t> &ids = {}, const char *password = licensePassword)
    {
        std::filesystem::create_directories(licenseFolder());
        const std::string file = licenseFolder() + "/" + name;
        LicenseSession session;
        EXPECT_TRUE(session.createOpen(file, password, VL_KDF_MIN).ok()) << file;
        change(session, values, ids);
        return file;
    }

    static void change(LicenseSession &session, const std::vector<std::pair<std::string, std::string>> &values,
                       const std::vector<int32_t> &ids = {})
    {
        LicenseChanges changes;
        for (const auto &[name, text] : values) {
            // Either a caption such as "Company Name" or a key such as "char.1" is found. Dates
            // are given as MONTH/DAY/YEAR, and a text that fails to parse reports its problem.
            const FieldLookup found = findField(name);
            EXPECT_TRUE(found.field) << name;
            FieldValue value;
            std::string problem;
            EXPECT_TRUE(valueFromText(*found.field, text, value, problem)) << problem;
            changes.set(value);
        }
        for (const int32_t id : ids)
            changes.addIds.push_back({id, 0});
        // Every value and ID goes into a single apply, and the test expects its firstFailure to be
        // VL_OK.
        EXPECT_EQ(session.apply(changes).firstFailure, VL_OK);
    }

    static void changeFile(const std::string &file, const std::vector<std::pair<std::string, std::string>> &values,
                           const char *password = licensePassword)
    {
        LicenseSession session;
        ASSERT_TRUE(session.open(file, password).ok()) << file;
        change(session, values);
    }

    TempFolder temp;
};
