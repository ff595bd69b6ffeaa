#include "portfolio_access.h"

#include "portfolio/sealed_file_storage.h"
#include "vestlock_tool/tool_output.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Makes the portfolio's folder, and any missing folder above it, readable by the user alone.
std::string makePrivateFolders(const std::filesystem::path &folder)
{
    if (folder.empty() || std::filesystem::exists(folder))
        return {};
    if (auto problem = makePrivateFolders(folder.parent_path()); !problem.empty())
        return problem;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return escapedName(folder.string()) + ": " + std::strerror(errno);
    return {};
}

SealStrength strengthOf(const KdfChoice &kdf)
{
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
    if (::access(path.c_str(), F_OK) == 0)
        return fail(escapedName(path) + ": the file exists already; a portfolio never replaces one");
    const SealStrength strength = strengthOf(command.kdf);
    if (strength == SealStrength::Minimum && !minimumStrengthAllowed())
        return fail("the minimum key strength is for tests only", exitUsage);
    SecretInput input(command.password.source, "password");
    SecretBuffer password;
    if (const auto problem = readNewSecret(input, password, "New portfolio password: ", "portfolio password");
        !problem.empty())
        return fail(problem);
    if (const auto problem = makePrivateFolders(std::filesystem::path(path).parent_path()); !problem.empty())
        return fail(problem);
    std::unique_ptr<SealedFileStorage> storage;
    if (const StoreOutcome made = SealedFileStorage::create(path, password.view(), strength, storage); !made.ok())
        return storeFailure(made);
    password.clear();
    Portfolio portfolio(std::move(storage));
    if (const StoreOutcome prepared = portfolio.prepareNew(); !prepared.ok())
        return storeFailure(prepared);
    if (const StoreOutcome saved = portfolio.save(); !saved.ok())
        return storeFailure(saved);
    return print("made the portfolio " + escapedName(path) + "\n");
}
