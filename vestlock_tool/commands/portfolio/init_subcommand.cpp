/*
 * Implements portfolio init: it refuses an existing path, maps the KDF choice to a SealStrength,
 * reads a new password and makes the portfolio file.
 */
#include "portfolio_access.h"

#include "portfolio/new_portfolio.h"
#include "vestlock_tool/tool_output.h"

namespace {

SealStrength strengthOf(const KdfChoice &kdf)
{
    // Any strength other than min and moderate maps to Interactive, including the default choice.
    switch (kdf.strength) {
    case VL_KDF_MIN:
        return SealStrength::Minimum;
    case VL_KDF_MODERATE:
        return SealStrength::Moderate;
    default:
        return SealStrength::Interactive;
    }
}

} // namespace

int runPortfolioInit(const PortfolioOptions &command)
{
    protectSecrets();
    const std::string path = portfolioPathOf(command);
    // Checked before any password is asked, so an existing file is refused before anything is
    // typed.
    if (::access(path.c_str(), F_OK) == 0)
        return fail(escapedName(path) + ": the file exists already; a portfolio never replaces one");
    const SealStrength strength = strengthOf(command.kdf);
    // Minimum strength is refused with a usage status unless minimumStrengthAllowed permits it.
    if (strength == SealStrength::Minimum && !minimumStrengthAllowed())
        return fail("the minimum key strength is for tests only", exitUsage);
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    if (const auto problem = readNewSecret(input, password, "New portfolio password: ", "portfolio password");
        !problem.empty())
        return fail(problem);
    std::unique_ptr<Portfolio> portfolio;
    const StoreOutcome made = makeNewPortfolio(path, password.view(), strength, portfolio);
    // Cleared after makeNewPortfolio, whatever its result.
    password.clear();
    if (!made.ok())
        return storeFailure(made);
    return print("made the portfolio " + escapedName(path) + "\n");
}
