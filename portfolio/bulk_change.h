#pragma once

#include "portfolio/portfolio_change.h"

#include <cstddef>
#include <functional>
#include <vector>

// Changing many licenses of the portfolio as one run, as renewals and "portfolio set" do: each
// license is changed in its own durable save and recorded, and the portfolio is saved once, at the
// end. A save rewrites the whole portfolio, which for a large one costs more than many changes;
// a run cut short loses only records, which the next scan makes again from the files: a change
// marked pending beforehand is settled as done or not, any other is recorded as changed outside.

struct BulkChange {
    std::size_t count = 0;                          // licenses, changed in order
    EventKind kind = EventKind::Changed;            // the event each change is recorded with
    std::vector<Portfolio::PendingRenewal> pending; // one mark per license, saved before the first change; or none
    // Changes license at and records it with its event (the portfolio not saved); a problem with
    // saved set tells why the portfolio refused the record, which ends the run there.
    std::function<LicenseChangeResult(std::size_t at)> change;
    // Called after each license, changed or not.
    std::function<void(std::size_t at, const LicenseChangeResult &result)> changed;
    // Asked before each license: true leaves it and the rest unchanged, their marks removed.
    std::function<bool()> stopRequested;
    // After another program's save has been loaded, before the marks are made again.
    std::function<StoreOutcome()> refresh;
};

struct BulkOutcome {
    StoreOutcome store;      // the portfolio's: a failure to mark, record or save ended the run there
    std::size_t reached = 0; // licenses tried
    bool stopped = false;    // a stop left the licenses from reached on unchanged
};

// Runs change over its licenses with the keyring (loaded from the portfolio), which is kept in the
// portfolio with the changes. After another program's save, the changes are recorded again.
BulkOutcome runBulkChange(Portfolio &portfolio, LicenseKeyring &keyring, const BulkChange &change);
