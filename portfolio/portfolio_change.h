#pragma once

#include "license_model/license_changes.h"
#include "license_model/license_session.h"
#include "portfolio/license_keyring.h"
#include "portfolio/portfolio_store.h"

#include <string>
#include <vector>

// Changing the values of a license the portfolio knows: in one durable save through the license
// session, opened with the key or password the portfolio knows, signed when a signer is given (a
// signed file changed after signing is refused, as the library refuses to vouch for it). A file
// whose stamp is no longer the recorded one changed since the last scan and is refused.

struct LicenseChangeResult {
    bool saved = false;
    std::string problem; // why not, in words; or, when saved, why it could not be recorded
    LicenseRecord after; // the license as it was saved, when saved
    std::string detail;  // what changed, as the history keeps it
};

// Saves changes to the license of record; neither the license nor an event is recorded.
LicenseChangeResult saveLicenseChanges(LicenseKeyring &keyring, const LicenseRecord &record,
                                       const LicenseChanges &changes, const Signer *signer);

// Records a license saveLicenseChanges saved: its record and an event of kind, and, with
// unmarkPending, its pending renewal taken out. The portfolio is not saved.
StoreOutcome recordSavedChange(Portfolio &portfolio, const LicenseChangeResult &saved, EventKind kind,
                               bool unmarkPending);

// saveLicenseChanges, then the license recorded with a "changed" event; the portfolio is not saved.
LicenseChangeResult changeLicense(Portfolio &portfolio, LicenseKeyring &keyring, const LicenseRecord &record,
                                  const LicenseChanges &changes, const Signer *signer);

// The texts record would hold after changes to its values (the computer IDs aside), as a record
// keeps them; empty when its values are not known.
std::vector<std::string> changedTexts(const LicenseRecord &record, const LicenseChanges &changes);
