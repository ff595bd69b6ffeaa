/*
 * Runs "portfolio renew": openChangeSelection opens the portfolio, key and matched records, and
 * planRenewals turns each record into a planned move or a refusal. Then either the plan is printed
 * (--dry-run) or renewPlanned applies it, each license reported through a BulkReport.
 */
#include "portfolio_access.h"

#include "bulk_report.h"
#include "portfolio/renew_batch.h"
#include "portfolio_output.h"
#include "vestlock_tool/tool_output.h"

int runPortfolioRenew(const PortfolioOptions &command)
{
    std::unique_ptr<Portfolio> portfolio;
    SigningKey key;
    std::vector<LicenseRecord> records;
    if (const int status = openChangeSelection(command, portfolio, key, records); status != 0)
        return status;

    // Plans refused here are reported at once and passed to BulkReport, so its final tally counts
    // them with the run's failures.
    int failed = 0;
    std::vector<RenewItem> items = planRenewals(std::move(records), command.plan);
    std::size_t planned = 0;
    for (const auto &item : items) {
        if (item.problem.empty()) {
            ++planned;
            continue;
        }
        fail(printableText(item.record.path) + ": not renewed: " + item.problem);
        ++failed;
    }
    if (command.dryRun) {
        std::string out;
        for (const auto &item : items)
            if (item.problem.empty())
                out += printableText(item.record.path) + ": " + plannedMoves(item) + "\n";
        out += "would renew " + std::to_string(planned) + (planned == 1 ? " license\n" : " licenses\n");
        const int printed = print(out);
        // A failed print wins; otherwise any refused plan makes the exit status exitFailure.
        return printed != 0 ? printed : (failed ? exitFailure : 0);
    }

    LicenseKeyring keyring;
    if (const StoreOutcome read = keyring.load(*portfolio); !read.ok())
        return storeFailure(read);
    BulkReport report(static_cast<int>(planned), "renewed", "not renewed", "failed", failed);
    RenewRunOptions options;
    options.signer = key.signer();
    options.tried = [&](const RenewItem &item) {
        if (item.renewed)
            report.done(item.record.path, plannedMoves(item));
        else
            report.refused(item.record.path, item.problem);
    };
    // A scan after another program's save, as before the plan.
    options.refresh = [&] {
        // This refreshing scan reads only changed files, and its counts are dropped.
        ScanCounts counts;
        return scanWithProgress(*portfolio, false, counts);
    };
    return report.finish(*portfolio, renewPlanned(*portfolio, keyring, items, options));
}
