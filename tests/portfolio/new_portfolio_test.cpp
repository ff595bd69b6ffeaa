/*
 * Checks makeNewPortfolio. The missing folders above the path are made owner-only, and the result
 * opens with its password. When the path is already taken, by that portfolio or by any other file,
 * the call returns StoreError::Exists, leaves the pointer empty and keeps the file's bytes as they
 * were.
 */
#include "portfolio_fixture.h"

#include "portfolio/new_portfolio.h"

#include <fstream>

namespace {

using NewPortfolio = PortfolioFolder;

std::string contents(const std::string &path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// A new portfolio gets the folders above it, the user's alone; a file at its path, a portfolio or
// not, is kept as it was.
TEST_F(NewPortfolio, IsMadeInPrivateFoldersAndNeverReplacesAFile)
{
    const std::string path = temp.path() + "/a/b/portfolio";
    std::unique_ptr<Portfolio> made;
    ASSERT_TRUE(makeNewPortfolio(path, "first secret", SealStrength::Minimum, made).ok());
    ASSERT_TRUE(made);
    // Masking with perms::all drops set-id and sticky bits, so the test compares only the rwx bits
    // against 0700.
    for (const auto &folder : {temp.path() + "/a", temp.path() + "/a/b"})
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all)
            << folder;
    std::unique_ptr<SealedFileStorage> storage;
    ASSERT_TRUE(SealedFileStorage::open(path, "first secret", storage).ok());

    const std::string other = temp.file("not a portfolio");
    std::ofstream(other) << "kept";
    // Taken before the refused calls, so any rewrite of the file would show in the comparison
    // after them.
    const std::string portfolioBefore = contents(path);
    for (const auto &taken : {path, other}) {
        SCOPED_TRACE(taken);
        const StoreOutcome again = makeNewPortfolio(taken, "second secret", SealStrength::Minimum, made);
        EXPECT_EQ(again.error, StoreError::Exists);
        EXPECT_FALSE(made);
    }
    EXPECT_EQ(contents(path), portfolioBefore);
    EXPECT_EQ(contents(other), "kept");
}

} // namespace
