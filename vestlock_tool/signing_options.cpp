/*
 * Turns the signing command-line options into a SigningOptions value, opens the issuer key from
 * them, and puts a license's signature and its check into words or JSON. Each option callback
 * stores a value and returns a problem string, which is empty on success. signingOptionsProblem
 * then refuses signing-only options that were given without --sign. SigningKey reads the
 * passphrase into its buffer, opens m_key with it, wipes it and builds the Signer that later saves
 * use, so readPassphrase must run before openWithPassphrase. checkResult, checkReason,
 * signatureText and signatureJson all read one SignatureFinding and test its verdicts in the same
 * order.
 */
#include "signing_options.h"

#include "input_text.h"
#include "license_model/field_names.h"
#include "license_model/json_writer.h"
#include "license_model/utf8_text.h"
#include "tool_output.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FieldRef fieldRef(SignedField field)
{
    return {static_cast<FieldKind>(field.kind), field.variable};
}

} // namespace

std::vector<Option<SecretChoice>> passphraseOptions()
{
    return secretSourceOptions("passphrase",
                               "read the passphrase from standard input: its first line, or the line after the "
                               "password's when that comes from there too");
}

std::vector<Option<SigningOptions>> signingOptions()
{
    return std::vector<Option<SigningOptions>>{
               valueOption<SigningOptions>(
                   "--sign", "KEYFILE",
                   "sign the license with the issuer key in KEYFILE; its passphrase is asked after the password",
                   Completion::Files,
                   [](SigningOptions &signing, const std::string &value) -> std::string {
                       // Catches a value given as "--sign=", which would otherwise leave keyFile
                       // empty and so make requested() false.
                       if (value.empty())
                           return "--sign needs a key file";
                       signing.keyFile = value;
                       return {};
                   }),
               on(&SigningOptions::product,
                  productOption("with --sign: the product the signature names (default: the one the license's "
                                "signature by the same key names, otherwise the key file's default product)")),
               valueOption<SigningOptions>(
                   "--usage-fields", "LIST",
                   "with --sign: the fields left out of the signature, which the protected program updates, by "
                   "key or caption separated by commas, or none (default: num.2,num.4,num.6,date.3,date.4 for a file "
                   "not signed yet, the signed file's own otherwise)",
                   Completion::Nothing,
                   [](SigningOptions &signing, const std::string &value) {
                       // Set before parsing, so "none" still counts as given: the Signer then gets
                       // an empty usage list instead of the library's default set.
                       signing.usageFieldsGiven = true;
                       return parseUsageFields(value, signing.usageFields);
                   }),
           } +
           on(&SigningOptions::passphrase, passphraseOptions());
}

Option<std::string> productOption(const std::string &help)
{
    return valueOption<std::string>("--product", "NAME", help, Completion::Nothing,
                                    [](std::string &product, const std::string &value) -> std::string {
                                        // textValue is checked first, and its problem is reported
                                        // in preference to the UTF-8 one.
                                        std::string problem;
                                        if (!textValue(value, problem))
                                            return "--product: " + problem;
                                        if (!isUtf8(value))
                                            return "--product: the name is not UTF-8";
                                        product = value;
                                        return {};
                                    });
}

std::string signingOptionsProblem(const SigningOptions &signing)
{
    // Only applies without --sign. The first stray option found, in this order, is the one
    // reported. passphrase.option holds the text of the source option that was used, so it is
    // empty when no source was chosen.
    if (!signing.requested()) {
        if (signing.usageFieldsGiven)
            return "--usage-fields is for signing with --sign";
        if (!signing.product.empty())
            return "--product is for signing with --sign";
        if (!signing.passphrase.option.empty())
            return signing.passphrase.option + " is for signing with --sign";
    }
    return {};
}

std::string parseUsageFields(const std::string &list, std::vector<SignedField> &fields)
{
    // Any earlier contents are dropped. If a problem is returned, the names parsed before the bad
    // one stay in fields.
    fields.clear();
    if (list == "none")
        return {};
    std::size_t start = 0;
    // The "<=" lets the loop visit the text after the last comma. For example, "num.2," yields
    // "num.2" and then "", which is refused as an empty name; an empty list is refused the same
    // way.
    while (start <= list.size()) {
        // With no comma left, find returns npos, and min turns it into list.size(), so the last
        // name runs to the end.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        start = comma + 1;
        if (name.find_first_not_of(" \t") == std::string::npos)
            return "--usage-fields: an empty name in '" + list + "'";
        const FieldLookup found = findField(name);
        if (!found.field)
            return "--usage-fields: " + found.problem;
        const SignedField field{static_cast<int32_t>(found.field->kind), found.field->variable};
        // Tested after the lookup, so a caption that names num.8 is refused too.
        if (field.kind == VL_FIELD_NUM && field.variable == VL_NUM_COMPUTER_COUNT)
            return "--usage-fields: num.8, the count of computer IDs, is always signed with the IDs";
        // Duplicates are dropped, and the first occurrence decides the order.
        if (std::find(fields.begin(), fields.end(), field) == fields.end())
            fields.push_back(field);
    }
    return {};
}

std::string SigningKey::open(const SigningOptions &signing)
{
    if (auto problem = readPassphrase(signing); !problem.empty())
        return problem;
    return openWithPassphrase(signing);
}

std::string SigningKey::readPassphrase(const SigningOptions &signing)
{
    if (!signing.requested())
        return {};
    // Called before the key file is opened, so on a shared stream the password's line has already
    // been consumed.
    SecretInput input(signing.passphrase.source, "passphrase");
    return readPassword(input, "Issuer key passphrase: ", m_passphrase);
}

std::string SigningKey::openWithPassphrase(const SigningOptions &signing)
{
    if (!signing.requested())
        return {};
    // A failed open also needs the passphrase wiped, so it is cleared before the result is
    // checked.
    const LicenseOutcome opened = m_key.open(signing.keyFile, m_passphrase.c_str());
    m_passphrase.clear();
    if (!opened.ok())
        return fileProblem(signing.keyFile, opened.code);
    // Without --usage-fields, the Signer is built with its own default usage fields.
    if (signing.usageFieldsGiven)
        m_signer.emplace(m_key, signing.usageFields);
    else
        m_signer.emplace(m_key);
    m_signer->product = signing.product;
    return {};
}

std::string SigningKey::checkKeyFile(const SigningOptions &signing)
{
    if (!signing.requested())
        return {};
    struct stat info;
    // Non-blocking: a named pipe in the key file's place must not hold the dry run up.
    const int fd = ::open(signing.keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A directory or a named pipe fails S_ISREG and is reported the same as a file that cannot be
    // opened. The descriptor is closed even when fstat fails.
    const bool readable = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0)
        ::close(fd);
    return readable ? std::string() : fileProblem(signing.keyFile, VL_ERR_OPEN);
}

Option<std::string> publicKeyOption(const std::string &help, bool required)
{
    return textOption("--public-key", "TEXT|@FILE", help, Completion::Nothing, required);
}

std::string readPublicKey(const std::string &given, std::string &text)
{
    // Only a leading '@' means a file. An empty value is returned as empty text with no problem.
    if (given.empty() || given[0] != '@') {
        text = given;
        return {};
    }
    const std::string path = given.substr(1);
    std::string error;
    if (!readWholeFile(path, text, error, 4096))
        return escapedName(path) + ": " + error;
    // Keeps the first line only, cut at the first CR or LF; if there is none, npos takes the whole
    // text. withoutBlanks is then applied to that line.
    text = withoutBlanks(std::string_view(text).substr(0, text.find_first_of("\r\n")));
    return {};
}

std::string publicKeySource(const std::string &given)
{
    // rfind from position 0 tests for a prefix, so "@k.pub" is named by escapedName("k.pub").
    return given.rfind('@', 0) == 0 ? escapedName(given.substr(1)) : "--public-key";
}

namespace {

std::string quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

} // namespace

std::string checkResult(const SignatureFinding &finding)
{
    // Without a public key, the answer depends only on whether the file claims a signature.
    if (!finding.checked)
        return finding.report.isSigned ? "not checked" : "not signed";
    // The two product verdicts get their own words before verdictState maps the rest.
    if (finding.verdict == VL_ERR_OTHER_PRODUCT)
        return "other product";
    if (finding.verdict == VL_ERR_EARLIER_VERSION)
        return "earlier version";
    switch (verdictState(finding.verdict)) {
    case SignatureState::Signed:
        return "good";
    case SignatureState::NotSigned:
        return "not signed";
    case SignatureState::OtherKey:
        return "other key";
    case SignatureState::ChangedAfter:
        return "changed after signing";
    case SignatureState::NoFile:
    // These verdicts fall through to the empty result.
    case SignatureState::Unchecked:
        break;
    }
    return {};
}

std::string checkReason(const SignatureFinding &finding)
{
    if (!finding.checked)
        return finding.report.isSigned ? "signed by issuer key " + finding.report.signer + ", not checked"
                                       : "not signed";
    const std::string by = "issuer key " + finding.key;
    if (finding.verdict == VL_ERR_OTHER_PRODUCT)
        return "signed for another product: " + by + " signed it for " +
               (finding.report.product.empty() ? "no product" : quoted(finding.report.product)) + ", not for " +
               quoted(finding.product);
    if (finding.verdict == VL_ERR_EARLIER_VERSION)
        return "signed by " + by + " and unchanged since, but by vestlock 1.2, whose signatures name no product: " +
               "it is not known to be for " + quoted(finding.product);
    switch (verdictState(finding.verdict)) {
    case SignatureState::Signed:
        // With finding.product empty, the " for ..." part is left out: "signed by issuer key
        // 3F2A-91C0 and unchanged since".
        return "signed by " + by + (finding.product.empty() ? "" : " for " + quoted(finding.product)) +
               " and unchanged since";
    case SignatureState::NotSigned:
        return "not signed";
    case SignatureState::OtherKey:
        return "signed by another issuer key, " + finding.report.signer + ", not by " + finding.key;
    case SignatureState::ChangedAfter:
        // The signature covers the values but keeps no copy of them, so which field changed
        // cannot be told.
        return "changed after signing: an issuer's field or computer ID is not what " + by +
               " signed; which one cannot be told from the file";
    case SignatureState::NoFile:
    case SignatureState::Unchecked:
        break;
    }
    return {};
}

std::string signedFieldKey(SignedField field)
{
    return fieldKey(fieldRef(field));
}

std::string signatureText(const SignatureFinding &finding)
{
    const SignatureReport &report = finding.report;
    if (!report.isSigned)
        return "not signed";
    // Starts from checkReason, so an unchecked file reads "signed by issuer key X, not checked".
    std::string text = checkReason(finding) + "; usage fields (not signed):";
    if (report.usage.empty())
        return text + " none";
    for (std::size_t i = 0; i < report.usage.size(); ++i)
        text += (i ? ", " : " ") + fieldLabel(fieldRef(report.usage[i]));
    return text;
}

std::string signatureJson(const SignatureFinding &finding, bool withCheck)
{
    const SignatureReport &report = finding.report;
    // The JSON literal null, without quotes, is used for an unsigned file.
    if (!report.isSigned)
        return "null";
    std::string usage;
    for (const SignedField field : report.usage)
        usage += (usage.empty() ? "" : ", ") + jsonString(signedFieldKey(field));
    const auto named = [](bool given, const std::string &text) { return given ? jsonString(text) : "null"; };
    // A signature flagged earlierVersion has null product, serial and signed_at. An empty product
    // is also null, while signer and usage are always written.
    const bool issue = !report.earlierVersion;
    std::string text = "{\"signer\": " + jsonString(report.signer) + ", \"usage\": [" + usage + "]" +
                       ", \"product\": " + named(issue && !report.product.empty(), report.product) +
                       ", \"serial\": " + named(issue, report.serial) +
                       ", \"signed_at\": " + named(issue, utcTimeText(report.signedAt));
    if (withCheck)
        text += ", \"check\": " + jsonString(checkResult(finding));
    return text + "}";
}
