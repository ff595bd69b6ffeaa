#include "signing_options.h"

#include "license_model/field_names.h"
#include "license_model/json_writer.h"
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
                       if (value.empty())
                           return "--sign needs a key file";
                       signing.keyFile = value;
                       return {};
                   }),
               valueOption<SigningOptions>(
                   "--usage-fields", "LIST",
                   "with --sign: the fields left out of the signature, which the protected program updates, by "
                   "key or caption separated by commas, or none (default: num.2,num.4,num.6,date.3,date.4 for a file "
                   "not signed yet, the signed file's own otherwise)",
                   Completion::Nothing,
                   [](SigningOptions &signing, const std::string &value) {
                       signing.usageFieldsGiven = true;
                       return parseUsageFields(value, signing.usageFields);
                   }),
           } +
           on(&SigningOptions::passphrase, passphraseOptions());
}

std::string signingOptionsProblem(const SigningOptions &signing)
{
    if (!signing.requested()) {
        if (signing.usageFieldsGiven)
            return "--usage-fields is for signing with --sign";
        if (!signing.passphrase.option.empty())
            return signing.passphrase.option + " is for signing with --sign";
    }
    return {};
}

std::string parseUsageFields(const std::string &list, std::vector<SignedField> &fields)
{
    fields.clear();
    if (list == "none")
        return {};
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        start = comma + 1;
        if (name.find_first_not_of(" \t") == std::string::npos)
            return "--usage-fields: an empty name in '" + list + "'";
        const FieldLookup found = findField(name);
        if (!found.field)
            return "--usage-fields: " + found.problem;
        const SignedField field{static_cast<int32_t>(found.field->kind), found.field->variable};
        if (field.kind == VL_FIELD_NUM && field.variable == VL_NUM_COMPUTER_COUNT)
            return "--usage-fields: num.8, the count of computer IDs, is always signed with the IDs";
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
    SecretInput input(signing.passphrase.source, "passphrase");
    return readPassword(input, "Issuer key passphrase: ", m_passphrase);
}

std::string SigningKey::openWithPassphrase(const SigningOptions &signing)
{
    if (!signing.requested())
        return {};
    const LicenseOutcome opened = m_key.open(signing.keyFile, m_passphrase.c_str());
    m_passphrase.clear();
    if (!opened.ok())
        return fileProblem(signing.keyFile, opened.code);
    if (signing.usageFieldsGiven)
        m_signer.emplace(m_key, signing.usageFields);
    else
        m_signer.emplace(m_key);
    return {};
}

std::string SigningKey::checkKeyFile(const SigningOptions &signing)
{
    if (!signing.requested())
        return {};
    struct stat info;
    // Non-blocking: a named pipe in the key file's place must not hold the dry run up.
    const int fd = ::open(signing.keyFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    const bool readable = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (fd >= 0)
        ::close(fd);
    return readable ? std::string() : fileProblem(signing.keyFile, VL_ERR_OPEN);
}

std::string signedFieldKey(SignedField field)
{
    return fieldKey(fieldRef(field));
}

std::string signatureText(const SignatureReport &report)
{
    if (!report.isSigned)
        return "not signed";
    std::string text = "signed by issuer key " + report.signer + "; usage fields (not signed):";
    if (report.usage.empty())
        return text + " none";
    for (std::size_t i = 0; i < report.usage.size(); ++i)
        text += (i ? ", " : " ") + fieldLabel(fieldRef(report.usage[i]));
    return text;
}

std::string signatureJson(const SignatureReport &report)
{
    if (!report.isSigned)
        return "null";
    std::string usage;
    for (const SignedField field : report.usage)
        usage += (usage.empty() ? "" : ", ") + jsonString(signedFieldKey(field));
    return "{\"signer\": " + jsonString(report.signer) + ", \"usage\": [" + usage + "]}";
}
