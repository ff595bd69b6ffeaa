/*
 * Makes a new portfolio file in a fixed order: first the missing folders above it, each with
 * owner-only permission; then sealed storage created with the password; then a Portfolio over that
 * storage, prepared empty and saved once. Each step returns its own failure, and portfolio is set
 * only after every step has succeeded.
 */
#include "portfolio/new_portfolio.h"

#include "portfolio/sealed_file_storage.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

StoreOutcome makePrivateFolders(const std::filesystem::path &folder)
{
    if (folder.empty() || std::filesystem::exists(folder))
        return StoreOutcome::success();
    // Parents are made first: for /a/b/c where only /a exists, /a/b is made before /a/b/c.
    if (auto made = makePrivateFolders(folder.parent_path()); !made.ok())
        return made;
    // EEXIST counts as success, so a folder made by another process in the meantime does not fail
    // the call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return StoreOutcome::failure(StoreError::Io, folder.string() + ": " + std::strerror(errno));
    return StoreOutcome::success();
}

} // namespace

StoreOutcome makeNewPortfolio(const std::string &path, std::string_view password, SealStrength strength,
                              std::unique_ptr<Portfolio> &portfolio)
{
    portfolio.reset();
    // Told before the derivation; the first save refuses a file made meanwhile all the same.
    if (::access(path.c_str(), F_OK) == 0)
        return StoreOutcome::failure(StoreError::Exists,
                                     path + ": the file exists already; a portfolio never replaces one");
    if (auto made = makePrivateFolders(std::filesystem::path(path).parent_path()); !made.ok())
        return made;
    std::unique_ptr<SealedFileStorage> storage;
    if (auto created = SealedFileStorage::create(path, password, strength, storage); !created.ok())
        return created;
    auto made = std::make_unique<Portfolio>(std::move(storage));
    if (auto prepared = made->prepareNew(); !prepared.ok())
        return prepared;
    if (auto saved = made->save(); !saved.ok())
        return saved;
    portfolio = std::move(made);
    return StoreOutcome::success();
}
