#pragma once

#include "license_model/license_changes.h"
#include "portfolio/portfolio_renew.h"
#include "portfolio/portfolio_store.h"
#include "vestlock_tool/option_parser.h"
#include "vestlock_tool/signing_options.h"

#include <optional>
#include <string>
#include <vector>

// What "vestlock portfolio SUBCOMMAND" was asked, as parsed; each subcommand's file runs it.
struct PortfolioOptions {
    std::string verb;                   // init, watch, unwatch, password, scan, list, renew, set, log, export
    std::string passwordVerb;           // password: add or list
    std::vector<std::string> arguments; // watch and unwatch: folders; renew and set: files; log: the file
    std::string portfolio;              // --portfolio, or empty for the default
    SecretChoice password;              // the portfolio's
    KdfChoice kdf;
    bool full = false;
    LicenseQuery query;    // list's and renew's filters (without paths)
    bool filtered = false; // a filter was given
    std::optional<FieldRef> sort;
    bool json = false;
    bool csv = false;
    RenewPlan plan;
    bool planGiven = false;
    bool fieldGiven = false;
    LicenseChanges changes; // set: the values of --set
    SigningOptions signing;
    bool dryRun = false;
    std::string since; // ISO
};

int runPortfolioInit(const PortfolioOptions &command);
int runPortfolioWatch(const PortfolioOptions &command);
int runPortfolioPassword(const PortfolioOptions &command);
int runPortfolioScan(const PortfolioOptions &command);
int runPortfolioList(const PortfolioOptions &command);
int runPortfolioExport(const PortfolioOptions &command);
int runPortfolioRenew(const PortfolioOptions &command);
int runPortfolioSet(const PortfolioOptions &command);
int runPortfolioLog(const PortfolioOptions &command);
