#pragma once

#include "portfolio/bulk_change.h"
#include "portfolio/portfolio_renew.h"

#include <functional>
#include <string>
#include <vector>

// Renewing many licenses of the portfolio as one run, as the window does for a selection or for
// every license a search matches and the tool for the licenses it names: each is planned first,
// then marked pending and the portfolio saved, so that a run cut short leaves its renewals for the
// next scan to settle; each is then renewed in its own durable save (see bulk_change.h).

struct RenewItem {
    LicenseRecord record;
    std::vector<std::string> texts; // the values the plan gives it
    std::string problem;            // why it is not (or was not) renewed; when renewed, why it was not recorded
    bool renewed = false;
};

// The plan for each record; a record the plan cannot renew carries the reason.
std::vector<RenewItem> planRenewals(std::vector<LicenseRecord> records, const RenewPlan &plan);

// "date.2 12/15/2026 -> 12/15/2027": the dates the plan moves, for a preview or a report.
std::string plannedMoves(const RenewItem &item);

struct RenewRunOptions {
    const Signer *signer = nullptr; // signs each renewed license when set
    // Called after each license with the number done and the number planned.
    std::function<void(int done, int total)> progress;
    // Called after each license, renewed or not.
    std::function<void(const RenewItem &item)> tried;
    // Asked before each license: true leaves the rest not renewed ("stopped").
    std::function<bool()> stopRequested;
    // After another program's save has been loaded, before the renewals are marked pending again.
    std::function<StoreOutcome()> refresh;
};

// Renews the items without a problem with the keyring (loaded from the portfolio); each then tells whether it was
// renewed and, if not, why. The outcome is the portfolio's: a failure to record or save stops the run there.
StoreOutcome renewPlanned(Portfolio &portfolio, LicenseKeyring &keyring, std::vector<RenewItem> &items,
                          const RenewRunOptions &options);
