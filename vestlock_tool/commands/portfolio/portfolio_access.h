#pragma once

#include "portfolio_options.h"

#include "portfolio/portfolio_location.h"
#include "portfolio/portfolio_scan.h"
#include "vestlock_tool/password_prompts.h"
#include "vestlock_tool/signing_options.h"

#include <functional>
#include <memory>
#include <string>

// How the portfolio subcommands find, open and save the portfolio, and report its failures.

// --portfolio's path, or the default.
std::string portfolioPathOf(const PortfolioOptions &command);

// "vestlock: REASON" for a failed store call; the exit status.
int storeFailure(const StoreOutcome &outcome);

// Reads the portfolio's password from input and opens the portfolio: one key derivation. Null,
// with the error reported, when that fails.
std::unique_ptr<Portfolio> openAskedPortfolio(const PortfolioOptions &command, SecretInput &input);

// Saves the portfolio; when another program saved it meanwhile, reloads it and runs redo (the
// command's changes made again) before saving again, a few times. The exit status, with the error
// reported.
int savePortfolio(Portfolio &portfolio, const std::function<StoreOutcome()> &redo);

// The exit status for a failed save or store call, with the error reported: a save that other
// programs' saves kept refusing says so.
int saveFailure(Portfolio &portfolio, const StoreOutcome &outcome);

// Scans with a progress bar on standard error when it is a terminal.
StoreOutcome scanWithProgress(Portfolio &portfolio, bool full, ScanCounts &counts);

// A line for each renewal that a run cut short left pending and the scan settled: "renewed by a
// run cut short: FILE" when the file shows it done, "not renewed by a run cut short: FILE" else.
std::string settledRenewals(const ScanCounts &counts);

// The licenses the command names: its files, or its filters, in path order. problem tells a file
// named that the portfolio does not know.
StoreOutcome selectedLicenses(Portfolio &portfolio, const PortfolioOptions &command,
                              std::vector<LicenseRecord> &records, std::string &problem);

// What a command that changes licenses reads them with: a scan first, so that what the portfolio
// knows is what the files hold (it settles the renewals of a run cut short, and prints them), then
// the licenses the command names. 0, or the exit status to end with, the error reported.
int scannedSelection(Portfolio &portfolio, const PortfolioOptions &command, std::vector<LicenseRecord> &records);

// How "portfolio renew" and "portfolio set" begin: the portfolio opened with the password read,
// the signing key opened (not for a dry run), then the scan and the licenses the command names
// (scannedSelection). 0, or the exit status to end with, the error reported.
int openChangeSelection(const PortfolioOptions &command, std::unique_ptr<Portfolio> &portfolio, SigningKey &key,
                        std::vector<LicenseRecord> &records);
