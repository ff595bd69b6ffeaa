#pragma once

#include "portfolio/store_outcome.h"

#include <string>

struct sqlite3;

// Where a portfolio's database lives and how its changes are kept: the store runs its SQL on
// connection() and calls save() to keep what it changed. One implementation seals the database in
// one file (SealedFileStorage); a shared database server could take its place. A storage and its
// connection are used by one thread at a time.
class PortfolioStorage {
public:
    virtual ~PortfolioStorage() = default;

    virtual sqlite3 *connection() = 0;
    // Keeps the database as it stands. Changed, with nothing kept, when another program saved the
    // portfolio since it was loaded: the caller reloads and makes its changes again.
    virtual StoreOutcome save() = 0;
    // Loads the version another program saved, dropping what was not saved.
    virtual StoreOutcome reload() = 0;
    // The portfolio as messages name it.
    virtual std::string name() const = 0;
};
