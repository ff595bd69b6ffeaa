#include "portfolio/bulk_change.h"

BulkOutcome runBulkChange(Portfolio &portfolio, LicenseKeyring &keyring, const BulkChange &change)
{
    BulkOutcome outcome;
    const auto markPending = [&]() -> StoreOutcome {
        for (const auto &mark : change.pending)
            if (auto added = portfolio.addPending(mark); !added.ok())
                return added;
        return StoreOutcome::success();
    };
    if (!change.pending.empty()) {
        if (outcome.store = markPending(); !outcome.store.ok())
            return outcome;
        outcome.store = portfolio.save([&]() -> StoreOutcome {
            if (change.refresh)
                if (auto refreshed = change.refresh(); !refreshed.ok())
                    return refreshed;
            return markPending();
        });
        if (!outcome.store.ok())
            return outcome;
    }

    std::vector<LicenseChangeResult> unsaved;
    // Recorded in one transaction, each statement prepared once for all the licenses. A license
    // saved but not recorded ends the run and takes back what it recorded: the portfolio is not
    // saved then, and the pending marks already saved let the next scan settle every license.
    outcome.store = portfolio.inOneTransaction([&]() -> StoreOutcome {
        for (; outcome.reached < change.count; ++outcome.reached) {
            if (change.stopRequested && change.stopRequested()) {
                outcome.stopped = true;
                break;
            }
            LicenseChangeResult result = change.change(outcome.reached);
            if (change.changed)
                change.changed(outcome.reached, result);
            if (!result.saved)
                continue;
            if (!result.problem.empty()) {
                ++outcome.reached;
                return StoreOutcome::failure(StoreError::Database, std::move(result.problem));
            }
            unsaved.push_back(std::move(result));
        }
        return StoreOutcome::success();
    });
    if (!outcome.store.ok())
        return outcome;
    // A stop is no run cut short: the marks of the licenses it left go, leaving the next scan
    // nothing of them to settle.
    const auto unmarkStopped = [&]() -> StoreOutcome {
        for (std::size_t at = outcome.reached; outcome.stopped && at < change.pending.size(); ++at)
            if (auto removed = portfolio.removePending(change.pending[at].path); !removed.ok())
                return removed;
        return StoreOutcome::success();
    };
    // Another program's save dropped what this run recorded: recorded again on its version.
    const auto recordAgain = [&]() -> StoreOutcome {
        if (auto kept = keyring.keep(portfolio); !kept.ok())
            return kept;
        for (const auto &result : unsaved)
            if (auto recorded = recordSavedChange(portfolio, result, change.kind, !change.pending.empty());
                !recorded.ok())
                return recorded;
        return unmarkStopped();
    };
    if (outcome.store = unmarkStopped(); !outcome.store.ok())
        return outcome;
    if (outcome.store = keyring.keep(portfolio); !outcome.store.ok())
        return outcome;
    outcome.store = portfolio.save(recordAgain);
    return outcome;
}
