#pragma once

#include "portfolio/portfolio_store.h"

#include <QString>

#include <vector>

// The searches of the portfolio window's sidebar: those it always offers and those the user saved
// (kept in the program's settings), each a kind of license and a text for the search field.
struct SidebarSearch {
    enum class Kind { All, Expiring, Expired, LockedOrDamaged, Unsigned };
    QString name;
    Kind kind = Kind::All;
    int days = 0; // Expiring: within this many days from today
    QString text; // what the search field holds with it; empty for the offered ones
    bool saved = false;

    // The licenses of the kind, before the search field's words.
    LicenseQuery query() const;
};

// All, Expiring within 30, 60 and 90 days (and within warningDays when it is another period),
// Expired, Locked or damaged, Unsigned.
std::vector<SidebarSearch> offeredSearches(int warningDays);

// The saved searches, in the order they were saved, and keeping them.
std::vector<SidebarSearch> savedSearches();
void keepSavedSearches(const std::vector<SidebarSearch> &searches);

// The period of the expiry warning, in days: the setting PortfolioWindow/WarningDays, 30 unless set.
int warningDays();
