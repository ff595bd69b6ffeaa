#pragma once

#include "license_model/license_session.h"
#include "portfolio/license_keyring.h"
#include "portfolio/portfolio_change.h"
#include "portfolio/portfolio_store.h"

#include <optional>
#include <string>
#include <vector>

// Moving the expiration dates of licenses the portfolio knows: each license in one durable save
// through the license session (signed when a signer is given), recorded with a "renewed" event.

struct RenewPlan {
    enum class Dates { Set, Soft, Hard }; // Set: each of Soft and Hard Expiration Date that is set
    Dates dates = Dates::Set;
    std::string toIso;         // the new date, or empty
    std::optional<int> byDays; // otherwise: each date moved by this many days from its own value
};

// The values record would hold after the plan, as texts; a problem in words (no date to move,
// a date that is no date of the calendar) or empty.
std::string plannedTexts(const LicenseRecord &record, const RenewPlan &plan, std::vector<std::string> &texts);

// Renews one license of the portfolio to the texts planned for it, refusing a file whose stamp is
// no longer the recorded one (it changed since the last scan). Records the license and the event;
// the portfolio is not saved.
LicenseChangeResult renewLicense(Portfolio &portfolio, LicenseKeyring &keyring, const LicenseRecord &record,
                                 const std::vector<std::string> &planned, const Signer *signer);
