/*
 * Changes the values of a known license and records the result. saveLicenseChanges checks the file
 * against its recorded stamp and status, opens it through the keyring, applies the changes in a
 * session, and reads the saved values and signature back into a copy of the record.
 * recordSavedChange then writes that record, an event and, optionally, the removal of a pending
 * renewal into the portfolio. changeLicense chains the two, and changedTexts predicts the texts
 * without touching the file.
 */
#include "portfolio/portfolio_change.h"

#include "license_model/field_names.h"
#include "portfolio/license_change_json.h"
#include "portfolio/portfolio_scan.h"

#include <algorithm>

LicenseChangeResult saveLicenseChanges(LicenseKeyring &keyring, const LicenseRecord &record,
                                       const LicenseChanges &changes, const Signer *signer)
{
    LicenseChangeResult result;
    FileStamp now;
    // A stamp that cannot be read, because the file is gone or is no longer a regular file, is
    // refused like a changed one.
    if (!readStamp(record.path, now) || now != record.stamp) {
        result.problem = "the file changed since the last scan";
        return result;
    }
    if (record.status != LicenseStatus::Opened) {
        result.problem = "no known password opens it";
        return result;
    }
    LicenseSession session;
    int64_t openedBy = 0;
    if (const LicenseOutcome opened = keyring.open(session, record.path, record.passwordId, openedBy); !opened.ok()) {
        result.problem = opened.code == VL_ERR_PASSWORD ? "no known password opens it" : opened.reason();
        return result;
    }
    const ApplyResult applied = session.apply(changes, signer);
    if (applied.firstFailure != VL_OK) {
        result.problem =
            applied.problems.empty() ? libraryWords(applied.firstFailure) : applied.problems.front().message;
        return result;
    }
    // From here on saved stays true: the file has been written even if reading it back fails.
    result.saved = true;
    result.after = record;
    LicenseValues values;
    SignatureReport signature;
    // An emptied stamp matches no file's stamp, so the scan's stamp comparison reads the file
    // again.
    if (!session.values(values).ok() || !session.signature(signature).ok() ||
        !readStamp(record.path, result.after.stamp)) {
        // Saved, but not read back: the next scan records it.
        result.after.stamp = {};
    } else {
        recordValues(result.after, values);
        result.after.isSigned = signature.isSigned;
        result.after.signer = signature.signer;
        result.after.signedAt = signature.signedAt;
    }
    result.detail = changeJson(record.texts, record.ids, result.after.texts, result.after.ids);
    return result;
}

StoreOutcome recordSavedChange(Portfolio &portfolio, const LicenseChangeResult &saved, EventKind kind,
                               bool unmarkPending)
{
    if (auto put = portfolio.putLicense(saved.after); !put.ok())
        return put;
    if (auto added = portfolio.addEvent({{}, {}, saved.after.path, kind, saved.detail}); !added.ok())
        return added;
    // The steps run in order (put, event, then pending removal), and the first failure stops the
    // rest and is returned.
    return unmarkPending ? portfolio.removePending(saved.after.path) : StoreOutcome::success();
}

LicenseChangeResult changeLicense(Portfolio &portfolio, LicenseKeyring &keyring, const LicenseRecord &record,
                                  const LicenseChanges &changes, const Signer *signer)
{
    LicenseChangeResult result = saveLicenseChanges(keyring, record, changes, signer);
    if (!result.saved)
        return result;
    // A recording failure leaves saved true, so a caller can tell a change that was written but
    // not recorded from one that was refused.
    if (auto recorded = recordSavedChange(portfolio, result, EventKind::Changed, false); !recorded.ok())
        result.problem = recorded.reason;
    return result;
}

std::vector<std::string> changedTexts(const LicenseRecord &record, const LicenseChanges &changes)
{
    if (record.texts.empty())
        return {};
    std::vector<std::string> texts = record.texts;
    for (const FieldValue &value : changes.values) {
        // The value's text as the license model writes it, by way of values holding it alone.
        LicenseValues alone;
        // Field variables count from 1: variable 3 of a Number field goes to nums[2].
        const auto at = static_cast<std::size_t>(value.field.variable - 1);
        switch (value.field.kind) {
        case FieldKind::Character:
            alone.chars.at(at) = value.text;
            break;
        case FieldKind::Number:
            alone.nums.at(at) = value.number;
            break;
        case FieldKind::Date:
            alone.dates.at(at) = value.date;
            break;
        // Fields of any other kind leave texts as they were.
        default:
            continue;
        }
        const int position = fieldPosition(value.field);
        // A field with no place in texts (negative, or past the end) is skipped.
        if (position >= 0 && static_cast<std::size_t>(position) < texts.size())
            texts[static_cast<std::size_t>(position)] = fieldValueText(alone, value.field);
    }
    return texts;
}
