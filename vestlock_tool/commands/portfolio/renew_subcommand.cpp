#include "portfolio_access.h"

#include "license_model/field_names.h"
#include "portfolio/license_change_json.h"
#include "portfolio_output.h"
#include "vestlock_tool/progress_meter.h"
#include "vestlock_tool/tool_output.h"

#include <unistd.h>

namespace {

constexpr FieldRef kSoft{FieldKind::Date, 1};
constexpr FieldRef kHard{FieldKind::Date, 2};

struct Planned {
    LicenseRecord record;
    std::vector<std::string> texts;
    std::string detail;
};

std::string movesText(const Planned &planned)
{
    std::string text;
    for (const FieldRef field : {kSoft, kHard}) {
        const std::string before = planned.record.text(field);
        const std::string after = planned.texts[static_cast<std::size_t>(field.variable - 1) + 33 + 29];
        if (before != after)
            text += (text.empty() ? "" : ", ") + fieldKey(field) + " " + before + " -> " + after;
    }
    return text;
}

} // namespace

int runPortfolioRenew(const PortfolioOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    SigningKey key;
    if (!command.dryRun)
        if (const auto problem = key.open(command.signing); !problem.empty())
            return fail(problem);

    // What the portfolio knows must be what the files hold: a scan first, which also settles the
    // renewals of a run cut short.
    ScanCounts counts;
    const auto scan = [&] { return scanWithProgress(*portfolio, false, counts); };
    if (const StoreOutcome scanned = scan(); !scanned.ok())
        return storeFailure(scanned);
    if (const std::string settled = settledRenewals(counts); !settled.empty())
        if (const int printed = print(settled); printed != 0)
            return printed;
    std::vector<LicenseRecord> records;
    std::string problem;
    if (const StoreOutcome read = selectedLicenses(*portfolio, command, records, problem); !read.ok())
        return storeFailure(read);
    if (!problem.empty())
        return fail(problem);

    int failed = 0;
    std::vector<Planned> plans;
    for (auto &record : records) {
        Planned planned{std::move(record), {}, {}};
        if (const auto why = plannedTexts(planned.record, command.plan, planned.texts); !why.empty()) {
            fail(printableText(planned.record.path) + ": not renewed: " + why);
            ++failed;
            continue;
        }
        planned.detail = changeJson(planned.record.texts, planned.record.ids, planned.texts, planned.record.ids);
        plans.push_back(std::move(planned));
    }
    if (command.dryRun) {
        std::string out;
        for (const auto &planned : plans)
            out += printableText(planned.record.path) + ": " + movesText(planned) + "\n";
        out += "would renew " + std::to_string(plans.size()) + (plans.size() == 1 ? " license\n" : " licenses\n");
        const int printed = print(out);
        return printed != 0 ? printed : (failed ? exitFailure : 0);
    }

    // Each renewal is pending until the portfolio keeps it done.
    const auto markPending = [&]() -> StoreOutcome {
        for (const auto &planned : plans)
            if (auto added = portfolio->addPending({planned.record.path, planned.texts, planned.detail}); !added.ok())
                return added;
        return StoreOutcome::success();
    };
    if (const StoreOutcome marked = markPending(); !marked.ok())
        return storeFailure(marked);
    if (const int status = savePortfolio(*portfolio,
                                         [&] {
                                             auto again = scan();
                                             return again.ok() ? markPending() : again;
                                         });
        status != 0)
        return status;

    LicenseKeyring keyring;
    if (const StoreOutcome read = keyring.load(*portfolio); !read.ok())
        return storeFailure(read);
    const bool draw = isatty(STDERR_FILENO) == 1;
    ProgressMeter meter(stderr, static_cast<int>(plans.size()), draw, "renewed");
    // The portfolio is saved once, at the end: a save rewrites the whole portfolio, which for a large
    // one costs more than many renewals, and a run cut short loses nothing, as its renewals are
    // pending and the next scan records those the files show done.
    std::vector<RenewResult> unsaved;
    // After another program's save the renewals are recorded again.
    const auto recordAgain = [&]() -> StoreOutcome {
        if (auto kept = keyring.keep(*portfolio); !kept.ok())
            return kept;
        for (const auto &result : unsaved) {
            if (auto put = portfolio->putLicense(result.after); !put.ok())
                return put;
            if (auto added = portfolio->addEvent({{}, {}, result.after.path, EventKind::Renewed, result.detail});
                !added.ok())
                return added;
            if (auto removed = portfolio->removePending(result.after.path); !removed.ok())
                return removed;
        }
        return StoreOutcome::success();
    };
    int renewed = 0;
    for (const auto &planned : plans) {
        RenewResult result = renewLicense(*portfolio, keyring, planned.record, planned.texts, key.signer());
        if (!result.renewed) {
            meter.failed();
            meter.message("vestlock: " + printableText(planned.record.path) + ": not renewed: " + result.problem);
            ++failed;
            continue;
        }
        meter.issued();
        ++renewed;
        // Beside the bar on the terminal; otherwise on standard output, where a program reads it.
        const std::string line = "renewed " + printableText(planned.record.path) + ": " + movesText(planned);
        if (draw)
            meter.message(line);
        else
            print(line + "\n");
        if (!result.problem.empty()) {
            meter.finish();
            return fail(escapedName(portfolio->storage().name()) + ": " + result.problem);
        }
        unsaved.push_back(std::move(result));
    }
    meter.finish();
    if (const StoreOutcome kept = keyring.keep(*portfolio); !kept.ok())
        return storeFailure(kept);
    if (const int status = savePortfolio(*portfolio, recordAgain); status != 0)
        return status;
    const int printed = print(std::to_string(renewed) + " renewed, " + std::to_string(failed) + " not renewed\n");
    return printed != 0 ? printed : (failed ? exitFailure : 0);
}
