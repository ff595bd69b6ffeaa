/*
 * Renews a batch of license records: planRenewals pairs each record with the texts a plan gives
 * it, or with the reason it cannot be planned. plannedMoves describes the planned date changes.
 * renewPlanned passes only the items without a problem to runBulkChange, each with a pending
 * entry. It writes every result back into its item and marks the untried ones "stopped".
 */
#include "portfolio/renew_batch.h"

#include "license_model/field_names.h"
#include "portfolio/license_change_json.h"

#include <algorithm>

namespace {

// The change from the record's texts to the planned ones, with the record's ids on both sides.
std::string detailOf(const RenewItem &item)
{
    return changeJson(item.record.texts, item.record.ids, item.texts, item.record.ids);
}

} // namespace

std::vector<RenewItem> planRenewals(std::vector<LicenseRecord> records, const RenewPlan &plan)
{
    std::vector<RenewItem> items;
    items.reserve(records.size());
    for (auto &record : records) {
        // An empty problem is what later marks the item as renewable.
        RenewItem item{std::move(record), {}, {}, false};
        item.problem = plannedTexts(item.record, plan, item.texts);
        items.push_back(std::move(item));
    }
    return items;
}

std::string plannedMoves(const RenewItem &item)
{
    std::string text;
    for (const FieldRef field : {FieldRef{FieldKind::Date, 1}, FieldRef{FieldKind::Date, 2}}) {
        // fieldPosition's -1 casts to the largest size_t, so the check below skips it, as it skips
        // an item whose planning failed and left texts empty.
        const std::size_t at = static_cast<std::size_t>(fieldPosition(field));
        if (at >= item.texts.size())
            continue;
        const std::string before = item.record.text(field);
        if (before != item.texts[at])
            text += (text.empty() ? "" : ", ") + fieldKey(field) + " " + before + " -> " + item.texts[at];
    }
    return text;
}

StoreOutcome renewPlanned(Portfolio &portfolio, LicenseKeyring &keyring, std::vector<RenewItem> &items,
                          const RenewRunOptions &options)
{
    // Pointers into items, so items must not grow while the run lasts; runBulkChange's indexes
    // count these, not items.
    std::vector<RenewItem *> planned;
    BulkChange run;
    run.kind = EventKind::Renewed;
    for (auto &item : items)
        if (item.problem.empty()) {
            planned.push_back(&item);
            run.pending.push_back({item.record.path, item.texts, detailOf(item)});
        }
    run.count = planned.size();
    run.change = [&](std::size_t at) {
        return renewLicense(portfolio, keyring, planned[at]->record, planned[at]->texts, options.signer);
    };
    run.changed = [&](std::size_t at, const LicenseChangeResult &result) {
        planned[at]->renewed = result.saved;
        planned[at]->problem = result.problem;
        if (options.progress)
            options.progress(static_cast<int>(at) + 1, static_cast<int>(planned.size()));
        if (options.tried)
            options.tried(*planned[at]);
    };
    run.stopRequested = options.stopRequested;
    run.refresh = options.refresh;
    const BulkOutcome outcome = runBulkChange(portfolio, keyring, run);
    // Only after a stop: with 5 planned and reached 2, items 2, 3 and 4 get "stopped".
    for (std::size_t at = outcome.reached; outcome.stopped && at < planned.size(); ++at)
        planned[at]->problem = "stopped";
    return outcome.store;
}
