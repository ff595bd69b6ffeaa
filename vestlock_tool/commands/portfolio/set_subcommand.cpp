/*
 * Runs "portfolio set": openChangeSelection gives the portfolio, key and named records. With
 * --dry-run each opened license's differences are printed through changesText. Otherwise
 * runBulkChange calls changeLicense once per record index, and a BulkReport reports each license
 * saved or refused.
 */
#include "portfolio_access.h"

#include "bulk_report.h"
#include "license_model/field_names.h"
#include "portfolio/bulk_change.h"
#include "portfolio_output.h"
#include "vestlock_tool/tool_output.h"

namespace {

// "char.1 ACME -> ACME Ltd, date.2 12/31/2030 -> 12/31/2031": each value that differs.
std::string changesText(const std::vector<std::string> &before, const std::vector<std::string> &after)
{
    // Texts are compared by position in allFields order, stopping at the shortest of the three
    // lists; a license whose texts all match gives "no value changes".
    const auto fields = allFields();
    std::string text;
    for (std::size_t at = 0; at < fields.size() && at < before.size() && at < after.size(); ++at)
        if (before[at] != after[at])
            text += (text.empty() ? "" : ", ") + fieldKey(fields[at]) + " " + printableText(before[at]) + " -> " +
                    printableText(after[at]);
    return text.empty() ? "no value changes" : text;
}

} // namespace

int runPortfolioSet(const PortfolioOptions &command)
{
    std::unique_ptr<Portfolio> portfolio;
    SigningKey key;
    std::vector<LicenseRecord> records;
    if (const int status = openChangeSelection(command, portfolio, key, records); status != 0)
        return status;

    if (command.dryRun) {
        std::string out;
        int failed = 0;
        for (const auto &record : records) {
            // Only an opened license can be changed; the others are refused and counted.
            if (record.status != LicenseStatus::Opened) {
                fail(printableText(record.path) + ": not changed: no known password opens it");
                ++failed;
                continue;
            }
            out += printableText(record.path) + ": " +
                   changesText(record.texts, changedTexts(record, command.changes)) + "\n";
        }
        // With 5 records of which 2 are refused, this prints "would change 3 licenses".
        const std::size_t changing = records.size() - static_cast<std::size_t>(failed);
        out += "would change " + std::to_string(changing) + (changing == 1 ? " license\n" : " licenses\n");
        const int printed = print(out);
        return printed != 0 ? printed : (failed ? exitFailure : 0);
    }

    LicenseKeyring keyring;
    if (const StoreOutcome read = keyring.load(*portfolio); !read.ok())
        return storeFailure(read);
    // Nothing is refused ahead of the run, so BulkReport starts at 0 failures; refusals arrive
    // through changed.
    BulkReport report(static_cast<int>(records.size()), "changed", "not changed", "not changed", 0);
    // No pending marks: a run cut short after a license's save leaves it to the next scan, which
    // records it as changed outside, with its values before and after.
    BulkChange run;
    run.count = records.size();
    run.kind = EventKind::Changed;
    // Called by index into records, so records keeps its size and order while the run lasts.
    run.change = [&](std::size_t at) {
        return changeLicense(*portfolio, keyring, records[at], command.changes, key.signer());
    };
    // The reported change compares the record's texts from before the run with those changeLicense
    // saved.
    run.changed = [&](std::size_t at, const LicenseChangeResult &result) {
        if (result.saved)
            report.done(records[at].path, changesText(records[at].texts, result.after.texts));
        else
            report.refused(records[at].path, result.problem);
    };
    return report.finish(*portfolio, runBulkChange(*portfolio, keyring, run).store);
}
