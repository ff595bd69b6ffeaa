/*
 * Implements portfolio password. With the verb list it prints how many licenses each known license
 * password opens. Otherwise it reads a new license password, adds it to the portfolio and saves.
 */
#include "portfolio_access.h"

#include "vestlock_tool/tool_output.h"

int runPortfolioPassword(const PortfolioOptions &command)
{
    protectSecrets();
    SecretInput input(command.password.source, "password");
    auto portfolio = openAskedPortfolio(command, input);
    if (!portfolio)
        return exitFailure;
    if (command.passwordVerb == "list") {
        std::vector<std::pair<int64_t, int64_t>> use;
        if (const StoreOutcome read = portfolio->passwordUse(use); !read.ok())
            return storeFailure(read);
        // Only the second value of each pair is shown. For example, pairs opening 3 and 1 licenses
        // print "2 license passwords known", "  1: opens 3 licenses" and "  2: opens 1 license".
        std::string out =
            std::to_string(use.size()) + (use.size() == 1 ? " license password" : " license passwords") + " known\n";
        for (std::size_t at = 0; at < use.size(); ++at)
            out += "  " + std::to_string(at + 1) + ": opens " + std::to_string(use[at].second) +
                   (use[at].second == 1 ? " license\n" : " licenses\n");
        return print(out);
    }
    SecretBuffer secret;
    if (const auto problem = readNewSecret(input, secret, "License password: ", "license password", "license password");
        !problem.empty())
        return fail(problem);
    bool added = false;
    // The same lambda makes the first add and serves as savePortfolio's redo, so the password is
    // added again if the portfolio is reloaded; added reflects the last run.
    const auto add = [&] { return portfolio->addPassword(secret.view(), added); };
    if (const StoreOutcome stored = add(); !stored.ok())
        return storeFailure(stored);
    if (const int status = savePortfolio(*portfolio, add); status != 0)
        return status;
    return print(added ? "added the license password; \"vestlock portfolio scan\" tries it on the locked licenses\n"
                       : "the portfolio knows that license password already\n");
}
