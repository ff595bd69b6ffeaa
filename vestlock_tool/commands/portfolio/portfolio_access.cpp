/*
 * Gathers the steps the portfolio subcommands share. openAskedPortfolio checks the path exists,
 * reads the password, opens a SealedFileStorage and wraps it in a Portfolio, calling prepareOpened
 * before returning it. Saving takes a redo function to repeat the changes after a reload.
 * openChangeSelection chains opening the portfolio, opening the signing key and scannedSelection,
 * in that order, stopping at the first failure.
 */
#include "portfolio_access.h"

#include "portfolio/sealed_file_storage.h"
#include "portfolio_output.h"
#include "vestlock_tool/progress_meter.h"
#include "vestlock_tool/tool_output.h"

#include <algorithm>
#include <unistd.h>

std::string portfolioPathOf(const PortfolioOptions &command)
{
    // An empty --portfolio means the default path.
    return command.portfolio.empty() ? defaultPortfolioPath() : command.portfolio;
}

int storeFailure(const StoreOutcome &outcome)
{
    return fail(escapedName(outcome.reason));
}

std::unique_ptr<Portfolio> openAskedPortfolio(const PortfolioOptions &command, SecretInput &input)
{
    const std::string path = portfolioPathOf(command);
    // Checked before the password is asked, so a missing portfolio is reported before anything is
    // typed.
    if (::access(path.c_str(), F_OK) != 0) {
        fail(escapedName(path) + ": no portfolio there (\"vestlock portfolio init\" makes one)");
        return nullptr;
    }
    SecretBuffer password;
    if (const auto problem = readPassword(input, "Portfolio password: ", password); !problem.empty()) {
        fail(problem);
        return nullptr;
    }
    std::unique_ptr<SealedFileStorage> storage;
    const StoreOutcome opened = SealedFileStorage::open(path, password.view(), storage);
    // Cleared after open, whatever the result.
    password.clear();
    if (!opened.ok()) {
        storeFailure(opened);
        return nullptr;
    }
    auto portfolio = std::make_unique<Portfolio>(std::move(storage));
    // prepareOpened must succeed before the portfolio is handed to callers.
    if (const StoreOutcome prepared = portfolio->prepareOpened(); !prepared.ok()) {
        storeFailure(prepared);
        return nullptr;
    }
    return portfolio;
}

int savePortfolio(Portfolio &portfolio, const std::function<StoreOutcome()> &redo)
{
    const StoreOutcome saved = portfolio.save(redo);
    return saved.ok() ? 0 : saveFailure(portfolio, saved);
}

int saveFailure(Portfolio &portfolio, const StoreOutcome &outcome)
{
    // StoreError::Changed gets its own message; every other error is reported through
    // storeFailure.
    if (outcome.error == StoreError::Changed)
        return fail(escapedName(portfolio.storage().name()) +
                    ": other programs kept saving the portfolio; nothing was saved, try again");
    return storeFailure(outcome);
}

StoreOutcome scanWithProgress(Portfolio &portfolio, bool full, ScanCounts &counts)
{
    // The meter is made on the first progress call, because only then is the total known. If
    // scanPortfolio never reports progress, no meter exists and finish is skipped.
    std::unique_ptr<ProgressMeter> meter;
    ScanOptions options;
    options.full = full;
    const bool draw = isatty(STDERR_FILENO) == 1;
    // The first argument is ignored; each call counts one license.
    options.progress = [&](int, int total) {
        if (!meter)
            meter = std::make_unique<ProgressMeter>(stderr, total, draw, "looked at", "not opened");
        meter->issued();
    };
    const StoreOutcome scanned = scanPortfolio(portfolio, options, counts);
    if (meter)
        meter->finish();
    return scanned;
}

std::string settledRenewals(const ScanCounts &counts)
{
    std::string out;
    for (const auto &path : counts.renewedEarlier)
        out += "renewed by a run cut short: " + printableText(path) + "\n";
    for (const auto &path : counts.notRenewedEarlier)
        out += "not renewed by a run cut short: " + printableText(path) + "\n";
    return out;
}

StoreOutcome selectedLicenses(Portfolio &portfolio, const PortfolioOptions &command,
                              std::vector<LicenseRecord> &records, std::string &problem)
{
    // The command's query is copied, and the named files are added to its paths.
    LicenseQuery query = command.query;
    for (const auto &file : command.arguments)
        query.paths.push_back(normalFolder(file));
    if (auto read = portfolio.licenses(query, records); !read.ok())
        return read;
    // Each named path without a record sets problem, so problem holds the last such path.
    for (const auto &path : query.paths)
        if (std::none_of(records.begin(), records.end(), [&](const LicenseRecord &r) { return r.path == path; }))
            problem = printableText(path) + ": not in the portfolio (is its folder watched and scanned?)";
    // Missing files do not fail the read; scannedSelection turns problem into the failure.
    return StoreOutcome::success();
}

int scannedSelection(Portfolio &portfolio, const PortfolioOptions &command, std::vector<LicenseRecord> &records)
{
    ScanCounts counts;
    if (const StoreOutcome scanned = scanWithProgress(portfolio, false, counts); !scanned.ok())
        return storeFailure(scanned);
    // Settled renewals are printed before the selection; a failed print ends the command.
    if (const std::string settled = settledRenewals(counts); !settled.empty())
        if (const int printed = print(settled); printed != 0)
            return printed;
    std::string problem;
    if (const StoreOutcome read = selectedLicenses(portfolio, command, records, problem); !read.ok())
        return storeFailure(read);
    // A file the portfolio does not know fails the command only after the records were read.
    return problem.empty() ? 0 : fail(problem);
}

int openChangeSelection(const PortfolioOptions &command, std::unique_ptr<Portfolio> &portfolio, SigningKey &key,
                        std::vector<LicenseRecord> &records)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    // A dry run skips opening the signing key, so no passphrase is asked and key stays unopened.
    if (!command.dryRun)
        if (const auto problem = key.open(command.signing); !problem.empty())
            return fail(problem);
    return scannedSelection(*portfolio, command, records);
}
