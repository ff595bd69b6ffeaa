/*
 * Runs both "portfolio watch" and "portfolio unwatch", chosen by the verb: it normalizes the
 * folders, opens the portfolio, applies the change, saves and prints a line per folder.
 */
#include "portfolio_access.h"

#include "portfolio_output.h"
#include "vestlock_tool/tool_output.h"

#include <sys/stat.h>

int runPortfolioWatch(const PortfolioOptions &command)
{
    protectSecrets();
    const bool watch = command.verb == "watch";
    std::vector<std::string> folders;
    for (const auto &argument : command.arguments) {
        const std::string folder = normalFolder(argument);
        struct stat info {};
        // Only watch requires an existing folder, so a folder since removed can still be
        // unwatched.
        if (watch && (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)))
            return fail(escapedName(argument) + ": not a folder");
        folders.push_back(folder);
    }
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    std::string report;
    const auto change = [&]() -> StoreOutcome {
        // Cleared because savePortfolio may run change again, and then only the last run's lines
        // print.
        report.clear();
        for (const auto &folder : folders) {
            bool changed = false;
            const StoreOutcome outcome =
                watch ? portfolio->watch(folder, changed) : portfolio->unwatch(folder, changed);
            // The first failing folder stops the loop, and its outcome is returned.
            if (!outcome.ok())
                return outcome;
            report += (changed ? (watch ? "watching " : "no longer watching ")
                               : (watch ? "already watching " : "was not watching ")) +
                      printableText(folder) + "\n";
        }
        return StoreOutcome::success();
    };
    if (const StoreOutcome changed = change(); !changed.ok())
        return storeFailure(changed);
    if (const int status = savePortfolio(*portfolio, change); status != 0)
        return status;
    return print(report);
}
