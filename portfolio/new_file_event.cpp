#include "portfolio/new_file_event.h"

#include <algorithm>
#include <limits>

PortfolioEvent newFileEvent(const std::vector<WatchedFolder> &watched, const LicenseRecord &record)
{
    PortfolioEvent event;
    event.path = record.path;
    event.kind = EventKind::Found;
    // The earliest watch of the folders that hold the file: it could have been found from then on.
    int64_t watchedNs = std::numeric_limits<int64_t>::max();
    for (const auto &folder : watched)
        if (isUnder(record.path, folder.path))
            watchedNs = std::min(watchedNs, folder.sinceNs);
    if (watchedNs == std::numeric_limits<int64_t>::max() || watchedNs == 0)
        return event;
    const int64_t madeNs = record.signedAt > 0 ? record.signedAt * 1000000000 : record.stamp.modifiedNs;
    if (madeNs > watchedNs) {
        event.kind = EventKind::Issued;
        event.time = isoTime(madeNs);
    }
    return event;
}
