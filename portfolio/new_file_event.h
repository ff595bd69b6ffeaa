#pragma once

#include "portfolio/portfolio_store.h"

#include <vector>

// The event that first records a license file a scan found, whose path, stamp and signature the
// record holds: "issued", at the time the file was made, when that is later than the time the
// watched folders holding it were first watched; otherwise "found", now. The time a file was made
// is its 1.3 signature's signing time, else its modification time, so a file moved or copied in
// with its times kept was made before and is found. A folder whose watch time is not known makes
// every file in it found.
PortfolioEvent newFileEvent(const std::vector<WatchedFolder> &watched, const LicenseRecord &record);
