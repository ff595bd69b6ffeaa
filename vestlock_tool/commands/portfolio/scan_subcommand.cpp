/*
 * Runs "portfolio scan": opens the portfolio, scans, saves, and prints the counts the scan filled
 * in.
 */
#include "portfolio_access.h"

#include "vestlock_tool/tool_output.h"

int runPortfolioScan(const PortfolioOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    ScanCounts counts;
    const auto scan = [&] { return scanWithProgress(*portfolio, command.full, counts); };
    // A failed scan stops before anything is saved.
    if (const StoreOutcome scanned = scan(); !scanned.ok())
        return storeFailure(scanned);
    // The scan is handed to savePortfolio as well, so it can run again on a newer portfolio before
    // the save.
    if (const int status = savePortfolio(*portfolio, scan); status != 0)
        return status;
    std::string out = settledRenewals(counts) + "new " + std::to_string(counts.added) + ", changed " +
                      std::to_string(counts.changed) + ", unchanged " + std::to_string(counts.unchanged) + ", locked " +
                      std::to_string(counts.locked) + ", damaged " + std::to_string(counts.damaged) + ", missing " +
                      std::to_string(counts.missing);
    // unreadable is printed only when nonzero.
    if (counts.unreadable)
        out += ", unreadable " + std::to_string(counts.unreadable);
    return print(out + "\n");
}
