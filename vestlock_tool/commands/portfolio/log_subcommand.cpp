/*
 * Implements portfolio log: it opens the portfolio and prints its events, as JSON or as text,
 * limited to the command's since bound and optionally to one file.
 */
#include "portfolio_access.h"

#include "portfolio_output.h"
#include "vestlock_tool/tool_output.h"

int runPortfolioLog(const PortfolioOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    // Only the first argument is used. It goes through normalFolder, as selectedLicenses does with
    // its paths; with no argument the string is empty.
    const std::string file = command.arguments.empty() ? std::string() : normalFolder(command.arguments.front());
    std::vector<PortfolioEvent> events;
    if (const StoreOutcome read = portfolio->events(file, command.since, events); !read.ok())
        return storeFailure(read);
    return print(command.json ? eventsJson(events) : eventsText(events));
}
