/*
 * list and export share printLicenses. It opens the portfolio, reads the records matching the
 * query, sorts them and prints them as CSV, JSON or a table.
 */
#include "portfolio_access.h"

#include "portfolio_output.h"
#include "vestlock_tool/tool_output.h"

namespace {

int printLicenses(const PortfolioOptions &command, bool csv)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    std::vector<LicenseRecord> records;
    if (const StoreOutcome read = portfolio->licenses(command.query, records); !read.ok())
        return storeFailure(read);
    sortRecords(records, command.sort);
    // CSV takes precedence over --json.
    if (csv)
        return print(licensesCsv(records));
    return print(command.json ? licensesJson(records) : licensesTable(records));
}

} // namespace

int runPortfolioList(const PortfolioOptions &command)
{
    return printLicenses(command, command.csv);
}

int runPortfolioExport(const PortfolioOptions &command)
{
    // export always prints CSV, whatever --csv or --json say.
    return printLicenses(command, true);
}
