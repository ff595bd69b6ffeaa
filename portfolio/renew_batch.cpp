#include "portfolio/renew_batch.h"

#include "license_model/field_names.h"
#include "portfolio/license_change_json.h"

#include <algorithm>

namespace {

// Renewed licenses are kept in the portfolio this often, besides at the end, so that a run cut
// short loses the record of few; those it loses are pending and the next scan tells them.
constexpr std::size_t kSaveEvery = 25;

std::size_t positionOf(FieldRef field)
{
    const auto all = allFields();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), field) - all.begin());
}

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
        const std::size_t at = positionOf(field);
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
    std::vector<RenewItem *> planned;
    for (auto &item : items)
        if (item.problem.empty())
            planned.push_back(&item);
    // Each renewal is pending until the portfolio keeps it done.
    const auto markPending = [&]() -> StoreOutcome {
        for (const RenewItem *item : planned)
            if (auto added = portfolio.addPending({item->record.path, item->texts, detailOf(*item)}); !added.ok())
                return added;
        return StoreOutcome::success();
    };
    if (auto marked = markPending(); !marked.ok())
        return marked;
    if (auto saved = portfolio.save(markPending); !saved.ok())
        return saved;

    std::vector<RenewResult> unsaved;
    // After another program's save the renewals made since the last save are recorded again.
    const auto recordAgain = [&]() -> StoreOutcome {
        if (auto kept = keyring.keep(portfolio); !kept.ok())
            return kept;
        for (const auto &result : unsaved) {
            if (auto put = portfolio.putLicense(result.after); !put.ok())
                return put;
            if (auto added = portfolio.addEvent({{}, {}, result.after.path, EventKind::Renewed, result.detail});
                !added.ok())
                return added;
            if (auto removed = portfolio.removePending(result.after.path); !removed.ok())
                return removed;
        }
        return StoreOutcome::success();
    };
    const auto saveRenewed = [&]() -> StoreOutcome {
        if (auto kept = keyring.keep(portfolio); !kept.ok())
            return kept;
        auto saved = portfolio.save(recordAgain);
        if (saved.ok())
            unsaved.clear();
        return saved;
    };
    int done = 0;
    for (RenewItem *item : planned) {
        if (options.stopRequested && options.stopRequested()) {
            item->problem = "stopped";
            // Left as they are: the pending marks go, and the next scan finds them not renewed.
            if (auto removed = portfolio.removePending(item->record.path); !removed.ok())
                return removed;
            continue;
        }
        RenewResult result = renewLicense(portfolio, keyring, item->record, item->texts, options.signer);
        item->renewed = result.renewed;
        if (!result.renewed)
            item->problem = result.problem;
        if (options.progress)
            options.progress(++done, static_cast<int>(planned.size()));
        if (!result.renewed)
            continue;
        // Renewed, but not recorded: the portfolio refused.
        if (!result.problem.empty())
            return StoreOutcome::failure(StoreError::Database, result.problem);
        unsaved.push_back(std::move(result));
        if (unsaved.size() >= kSaveEvery)
            if (auto saved = saveRenewed(); !saved.ok())
                return saved;
    }
    return saveRenewed();
}
