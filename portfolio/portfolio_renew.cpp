/*
 * Turns a renewal plan into the date texts a license would hold, then saves only the dates that
 * differ. plannedTexts edits a copy of the record's texts for the Soft and/or Hard Expiration
 * Date, either to one fixed date or by an offset from each date's own value. renewLicense builds
 * changes from the differing dates, saves them, and records a Renewed event that also clears the
 * pending renewal.
 */
#include "portfolio/portfolio_renew.h"

#include "license_model/field_names.h"
#include "portfolio/portfolio_change.h"

#include <algorithm>

namespace {

constexpr FieldRef kSoft{FieldKind::Date, 1};
constexpr FieldRef kHard{FieldKind::Date, 2};

// "2031-12-31" as the license keeps a date, "12/31/2031".
std::string dateTextOf(const std::string &iso)
{
    // Leading zeros are dropped: "2031-01-05" becomes "1/5/2031".
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           std::to_string(std::stoi(iso.substr(0, 4)));
}

} // namespace

std::string plannedTexts(const LicenseRecord &record, const RenewPlan &plan, std::vector<std::string> &texts)
{
    if (record.texts.empty())
        return "its values are not known";
    texts = record.texts;
    std::vector<FieldRef> fields;
    if (plan.dates != RenewPlan::Dates::Hard)
        fields.push_back(kSoft);
    if (plan.dates != RenewPlan::Dates::Soft)
        fields.push_back(kHard);
    bool moved = false;
    for (const FieldRef field : fields) {
        const std::string current = record.text(field);
        // "0/0/0" is an unset date. Dates::Set skips it, while an explicit Soft or Hard plan with
        // toIso sets it anyway.
        const bool set = current != "0/0/0";
        if (plan.dates == RenewPlan::Dates::Set && !set)
            continue;
        std::string iso = plan.toIso;
        if (plan.byDays) {
            if (!set)
                return fieldLabel(field) + " is not set";
            iso = addDays(isoDate(current), *plan.byDays);
            if (iso.empty())
                return fieldLabel(field) + " is no date of the calendar (" + current + ")";
        }
        // Ten characters is the YYYY-MM-DD shape that dateTextOf slices.
        if (iso.empty() || iso.size() != 10)
            return "the new date is out of range";
        texts[static_cast<std::size_t>(fieldPosition(field))] = dateTextOf(iso);
        moved = true;
    }
    // Nothing is moved only under Dates::Set with both dates unset.
    return moved ? std::string() : "no expiration date is set";
}

LicenseChangeResult renewLicense(Portfolio &portfolio, LicenseKeyring &keyring, const LicenseRecord &record,
                                 const std::vector<std::string> &planned, const Signer *signer)
{
    LicenseChanges changes;
    for (const FieldRef field : {kSoft, kHard}) {
        // planned is indexed like record.texts, as plannedTexts leaves it, and a date equal to the
        // record's own is left out of changes.
        const std::string after = planned[static_cast<std::size_t>(fieldPosition(field))];
        if (after == record.text(field))
            continue;
        FieldValue value;
        value.field = field;
        value.date = *parseDateAsGiven(after);
        changes.set(value);
    }
    LicenseChangeResult saved = saveLicenseChanges(keyring, record, changes, signer);
    if (saved.saved)
        if (auto recorded = recordSavedChange(portfolio, saved, EventKind::Renewed, true); !recorded.ok())
            saved.problem = recorded.reason;
    return saved;
}
