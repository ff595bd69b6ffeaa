/*
 * Builds the sidebar's searches: a fixed list that is offered every time, plus the user's saved
 * ones, which are read from and written to the program settings as one array. Each search turns
 * into a LicenseQuery through query(). savedSearches and keepSavedSearches use the same array key
 * and the same four keys per entry (Name, Kind, Days and Text), so whatever one writes the other
 * reads back.
 */
#include "gui/portfolio_window/portfolio_searches.h"

#include "gui/kit/program_settings.h"

namespace {

// Settings array key that savedSearches reads and keepSavedSearches rewrites whole.
const QString kSaved = QStringLiteral("PortfolioWindow/SavedSearches");

SidebarSearch expiring(int days)
{
    // Offered expiring entries carry empty text and saved false. The days value fills both the
    // name and the query, e.g. 45 gives "Expiring within 45 days".
    return {QStringLiteral("Expiring within %1 days").arg(days), SidebarSearch::Kind::Expiring, days, {}, false};
}

} // namespace

LicenseQuery SidebarSearch::query() const
{
    LicenseQuery query;
    // Each kind sets only the query fields it needs; All leaves the query as default-constructed.
    switch (kind) {
    case Kind::All:
        break;
    case Kind::Expiring:
        query.expiringDays = days;
        break;
    case Kind::Expired:
        query.expired = true;
        break;
    case Kind::LockedOrDamaged:
        query.statuses = {LicenseStatus::Locked, LicenseStatus::Damaged, LicenseStatus::Unreadable};
        break;
    case Kind::Unsigned:
        // Of the licenses read: a locked one's signature is not known.
        query.statuses = {LicenseStatus::Opened};
        query.isSigned = false;
        break;
    }
    return query;
}

std::vector<SidebarSearch> offeredSearches(int warningDays)
{
    std::vector<SidebarSearch> searches{{QStringLiteral("All"), SidebarSearch::Kind::All, 0, {}, false}};
    for (const int days : {30, 60, 90})
        searches.push_back(expiring(days));
    // A warningDays of 45 adds a fifth expiring entry after the 90-day one. For 30, 60 or 90
    // nothing is added, since that entry is already present.
    if (warningDays != 30 && warningDays != 60 && warningDays != 90)
        searches.push_back(expiring(warningDays));
    searches.push_back({QStringLiteral("Expired"), SidebarSearch::Kind::Expired, 0, {}, false});
    searches.push_back({QStringLiteral("Locked or damaged"), SidebarSearch::Kind::LockedOrDamaged, 0, {}, false});
    searches.push_back({QStringLiteral("Unsigned"), SidebarSearch::Kind::Unsigned, 0, {}, false});
    return searches;
}

std::vector<SidebarSearch> savedSearches()
{
    QSettings settings = programSettings();
    std::vector<SidebarSearch> searches;
    // beginReadArray returns the stored size, which is 0 when the key is absent, so a fresh
    // settings file yields an empty list.
    const int count = settings.beginReadArray(kSaved);
    for (int at = 0; at < count; ++at) {
        settings.setArrayIndex(at);
        SidebarSearch search;
        search.name = settings.value(QStringLiteral("Name")).toString();
        const int kind = settings.value(QStringLiteral("Kind")).toInt();
        // A stored kind outside the enum's range, e.g. 7, falls back to All, as does a missing
        // one, which toInt reads as 0. The check takes Unsigned as the last enumerator.
        search.kind = kind >= 0 && kind <= static_cast<int>(SidebarSearch::Kind::Unsigned)
                          ? static_cast<SidebarSearch::Kind>(kind)
                          : SidebarSearch::Kind::All;
        search.days = settings.value(QStringLiteral("Days")).toInt();
        search.text = settings.value(QStringLiteral("Text")).toString();
        search.saved = true;
        // Entries without a name are dropped, so positions in the result can differ from the
        // stored indices.
        if (!search.name.isEmpty())
            searches.push_back(search);
    }
    settings.endArray();
    return searches;
}

void keepSavedSearches(const std::vector<SidebarSearch> &searches)
{
    QSettings settings = programSettings();
    // Removing first drops every old entry, so a shorter list leaves no stale ones behind.
    settings.remove(kSaved);
    settings.beginWriteArray(kSaved, static_cast<int>(searches.size()));
    for (int at = 0; at < static_cast<int>(searches.size()); ++at) {
        const SidebarSearch &search = searches[static_cast<std::size_t>(at)];
        settings.setArrayIndex(at);
        settings.setValue(QStringLiteral("Name"), search.name);
        // The enum is stored as its integer, which savedSearches range-checks on reading. The
        // saved flag is not stored, because reading sets it.
        settings.setValue(QStringLiteral("Kind"), static_cast<int>(search.kind));
        settings.setValue(QStringLiteral("Days"), search.days);
        settings.setValue(QStringLiteral("Text"), search.text);
    }
    settings.endArray();
}

int warningDays()
{
    bool ok = false;
    const int days = programSettings().value(QStringLiteral("PortfolioWindow/WarningDays"), 30).toInt(&ok);
    // A non-numeric value fails toInt and a negative one is refused; both give 30, and so does an
    // absent setting, through the default.
    return ok && days >= 0 ? days : 30;
}
