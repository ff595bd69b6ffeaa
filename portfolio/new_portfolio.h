#pragma once

#include "portfolio/portfolio_store.h"
#include "portfolio/sealed_image.h"

#include <memory>
#include <string>
#include <string_view>

// Makes a new, empty portfolio at path, sealed with password at strength, and saves it: the
// folders above it that are missing are made first, readable by their user alone. A file at path
// is never replaced (Exists). portfolio receives the opened portfolio, or nothing after a failure.
// One key derivation: run it off a window's thread.
StoreOutcome makeNewPortfolio(const std::string &path, std::string_view password, SealStrength strength,
                              std::unique_ptr<Portfolio> &portfolio);
