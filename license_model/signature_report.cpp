/*
 * Reads what a license's signature covers and names, and checks it against an issuer key, turning
 * the library's codes into SignatureReport, SignatureState and printable lines. readSignature
 * walks choosableFields, asking the library which fields the signature leaves out, then reads the
 * product, serial and signing time; signedIssueLines and productLine format the resulting report.
 * checkSignature asks for the signer first, so an unsigned file never reaches vl_verify, and maps
 * vl_verify's code through verdictState.
 */
#include "license_model/signature_report.h"

#include "license_model/license_session.h"
#include "license_model/value_text.h"

#include <vestlock.h>

#include <ctime>

const std::vector<SignedField> &choosableFields()
{
    // Built on the first call and shared by every later caller; the ID count variable is left out
    // of the number list.
    static const std::vector<SignedField> fields = [] {
        std::vector<SignedField> all;
        for (int32_t v = 1; v <= VL_CHAR_VARIABLES; ++v)
            all.push_back({VL_FIELD_CHAR, v});
        for (int32_t v = 1; v <= VL_NUM_VARIABLES; ++v)
            if (v != VL_NUM_COMPUTER_COUNT)
                all.push_back({VL_FIELD_NUM, v});
        for (int32_t v = 1; v <= VL_DATE_VARIABLES; ++v)
            all.push_back({VL_FIELD_DATE, v});
        return all;
    }();
    return fields;
}

std::string utcTimeText(int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    // gmtime_r is the POSIX reentrant form, and strftime returns 0 when the text does not fit;
    // either failure falls back to raw seconds, so 0 gives "1970-01-01T00:00:00Z" while a time
    // that cannot be broken down gives "N s after 1970-01-01 UTC".
    if (gmtime_r(&time, &parts) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts) == 0)
        return std::to_string(seconds) + " s after 1970-01-01 UTC";
    return text;
}

std::string productLine(const SignatureReport &report)
{
    return "product: " + (report.product.empty() ? std::string("none") : report.product);
}

std::string signedIssueLines(const SignatureReport &report)
{
    if (!report.isSigned)
        return {};
    // A 1.2 signature gets the single library message line instead of the three named values.
    if (report.earlierVersion)
        return libraryWords(VL_ERR_EARLIER_VERSION) + "\n";
    return productLine(report) + "\nserial: " + report.serial + "\nsigned at: " + utcTimeText(report.signedAt) + "\n";
}

int32_t readSignature(int32_t handle, SignatureReport &report)
{
    // Reset first, so an unsigned license returns VL_OK with isSigned false and every error leaves
    // the report empty.
    report = {};
    char signer[VL_KEY_ID_SIZE] = "";
    const int32_t code = vl_signerid(handle, signer);
    if (code == VL_ERR_NOT_SIGNED)
        return VL_OK;
    if (code != VL_OK)
        return code;
    // Filled in a local and moved in only after every read succeeds, so a failure midway never
    // leaves a partial report.
    SignatureReport read;
    read.isSigned = true;
    read.signer = signer;
    for (const SignedField field : choosableFields()) {
        int32_t covered = 1;
        if (const int32_t result = vl_signedfield(handle, field.kind, field.variable, &covered); result != VL_OK)
            return result;
        if (covered == 0)
            read.usage.push_back(field);
    }
    char product[VL_CHAR_MAX + 1] = "";
    int32_t named = vl_signedproduct(handle, product);
    if (named == VL_ERR_EARLIER_VERSION) {
        read.earlierVersion = true;
    } else {
        char serial[VL_SERIAL_SIZE] = "";
        // The issue is read only after the product read succeeded; a failure of either is returned
        // unchanged.
        if (named == VL_OK)
            named = vl_signedissue(handle, serial, &read.signedAt);
        if (named != VL_OK)
            return named;
        read.product = charSlotText(product);
        read.serial = serial;
    }
    report = std::move(read);
    return VL_OK;
}

bool isUsageField(int32_t handle, FieldKind kind, int32_t variable)
{
    if (handle == 0 || kind == FieldKind::None)
        return false;
    int32_t covered = 1;
    // Any library error counts as not a usage field.
    return vl_signedfield(handle, static_cast<int32_t>(kind), variable, &covered) == VL_OK && covered == 0;
}

SignatureState verdictState(int32_t verdict)
{
    switch (verdict) {
    case VL_OK:
        return SignatureState::Signed;
    case VL_ERR_NOT_SIGNED:
        return SignatureState::NotSigned;
    case VL_ERR_OTHER_KEY:
        return SignatureState::OtherKey;
    case VL_ERR_CHANGED_AFTER_SIGNING:
        return SignatureState::ChangedAfter;
    default:
        // Every other code, read failures included, means nothing was checked.
        return SignatureState::Unchecked;
    }
}

SignatureCheck checkSignature(int32_t handle, const std::string &publicKey)
{
    if (handle == 0)
        return {};
    char signer[VL_KEY_ID_SIZE] = "";
    // Any failure to read the signer, not only VL_ERR_NOT_SIGNED, is reported as NotSigned.
    if (vl_signerid(handle, signer) != VL_OK)
        return {SignatureState::NotSigned, {}};
    if (publicKey.empty())
        return {SignatureState::Unchecked, signer};
    return {verdictState(vl_verify(handle, publicKey.c_str())), signer};
}

std::string keyIdOf(const std::string &publicKey)
{
    const auto start = publicKey.find(':');
    // "VLK1:3F2A-91C0:abc" has colons at 4 and 14, giving substr(5, 9) = "3F2A-91C0"; with fewer
    // than two colons end is npos and the result is empty.
    const auto end = start == std::string::npos ? start : publicKey.find(':', start + 1);
    return end == std::string::npos ? std::string() : publicKey.substr(start + 1, end - start - 1);
}
