/*
 * Builds the Option descriptors that commands share. Each maker fills an OptionDefinition and
 * pairs it with a take function that checks a value, stores it into its target and returns a
 * message, or an empty string on success. Flags ignore their value and set a bool, and text
 * options copy it. The KDF options map strength words to library constants. The secret-source
 * options record both the source and the option that chose it, so a second, different source
 * option is refused. Two helpers check positional arguments.
 */
#include "option_parser.h"

#include "license_model/value_text.h"

namespace {

// "min", "interactive" or "moderate", and for a key file "sensitive".
bool parseKdf(const std::string &text, bool forKey, int32_t &strength)
{
    // "sensitive" is accepted only when forKey is true, so on a license command it fails like any
    // unknown word. On failure strength is left as it was.
    if (text == "min")
        strength = VL_KDF_MIN;
    else if (text == "interactive")
        strength = VL_KDF_INTERACTIVE;
    else if (text == "moderate")
        strength = VL_KDF_MODERATE;
    else if (text == "sensitive" && forKey)
        strength = VL_KDF_SENSITIVE;
    else
        return false;
    return true;
}

Option<KdfChoice> strengthOption(const std::string &help, bool forKey)
{
    // given is set only after a word parsed, so a command can tell an explicit strength from the
    // default one.
    auto option = valueOption<KdfChoice>("--kdf", "STRENGTH", help, Completion::Words,
                                         [forKey](KdfChoice &kdf, const std::string &value) {
                                             if (!parseKdf(value, forKey, kdf.strength))
                                                 return "unknown KDF strength '" + value + "'";
                                             kdf.given = true;
                                             return std::string();
                                         });
    // The completion words follow what parseKdf accepts, except that a key file accepts "min"
    // without offering it.
    if (forKey)
        option.definition.words = {"interactive", "moderate", "sensitive"};
    else
        option.definition.words = {"min", "interactive", "moderate"};
    return option;
}

} // namespace

Option<bool> flagOption(std::string name, std::string shortName, std::string help)
{
    OptionDefinition definition;
    definition.name = std::move(name);
    definition.shortName = std::move(shortName);
    definition.help = std::move(help);
    // The value argument is ignored; giving the flag twice just sets it true again.
    return {std::move(definition), [](bool &flag, const std::string &) {
                flag = true;
                return std::string();
            }};
}

Option<std::string> textOption(std::string name, std::string value, std::string help, Completion completes,
                               bool required)
{
    auto option = valueOption<std::string>(std::move(name), std::move(value), std::move(help), completes,
                                           [](std::string &text, const std::string &given) {
                                               text = given;
                                               return std::string();
                                           });
    option.definition.required = required;
    return option;
}

std::vector<Option<SecretChoice>> secretSourceOptions(const std::string &stem, const std::string &stdinHelp)
{
    // One source only: a second would leave unclear which the secret came from.
    const auto choose = [](const std::string &option, SecretSource chosen) {
        // Each returned lambda holds its own copy of chosen and the option name; mutable lets it
        // write the parsed fd or path into that copy before storing it. The same option given
        // twice passes the first check, and the later value replaces the earlier one.
        return [=](SecretChoice &choice, const std::string &value) mutable -> std::string {
            if (!choice.option.empty() && choice.option != option)
                return choice.option + " and " + option + " exclude each other";
            // Stdin takes no value. An fd must parse as a non-negative decimal: "3" gives fd 3,
            // while "-1" or "x" is refused. A file path must not be empty.
            if (chosen.from == SecretSource::From::Fd) {
                const auto fd = parseDecimal(value);
                if (!fd || *fd < 0)
                    return option + " takes a file descriptor number"; // the value may be a password
                chosen.fd = *fd;
            } else if (chosen.from == SecretSource::From::File) {
                if (value.empty())
                    return option + " needs a value";
                chosen.file = value;
            }
            choice.source = chosen;
            choice.option = option;
            return {};
        };
    };
    const std::string stdinName = "--" + stem + "-stdin", fdName = "--" + stem + "-fd",
                      fileName = "--" + stem + "-file";
    // The stdin option has no value name, which makes it a flag.
    std::vector<Option<SecretChoice>> options{
        valueOption<SecretChoice>(stdinName, "",
                                  stdinHelp.empty() ? "read the " + stem + " from the first line of standard input"
                                                    : stdinHelp,
                                  Completion::Nothing, choose(stdinName, {SecretSource::From::Stdin, -1, {}})),
        valueOption<SecretChoice>(fdName, "N",
                                  "read the " + stem + " from the first line of the open file descriptor N",
                                  Completion::Nothing, choose(fdName, {SecretSource::From::Fd, -1, {}})),
        valueOption<SecretChoice>(fileName, "PATH", "read the " + stem + " from the first line of the file PATH",
                                  Completion::Files, choose(fileName, {SecretSource::From::File, -1, {}})),
    };
    for (auto &option : options)
        option.definition.group = stem;
    return options;
}

std::vector<Option<SecretChoice>> passwordOptions()
{
    return secretSourceOptions("password");
}

Option<KdfChoice> kdfOption(const std::string &help)
{
    return strengthOption(help, false);
}

Option<KdfChoice> keyKdfOption(const std::string &help)
{
    return strengthOption(help, true);
}

Option<bool> jsonOption(const std::string &help)
{
    return flagOption("--json", "", help);
}

Option<bool> quietOption(const std::string &help)
{
    return flagOption("--quiet", "-q", help);
}

std::string unexpectedArgument(const std::vector<std::string> &arguments, std::size_t expected)
{
    // With expected 2 and arguments {a, b, c}, the message names "c"; any further arguments go
    // unmentioned.
    if (arguments.size() > expected)
        return "unexpected argument '" + arguments[expected] + "'";
    return {};
}

std::string takeFileArgument(const std::vector<std::string> &arguments, std::size_t at, const std::string &called,
                             std::string &file)
{
    // An absent argument ("missing FILE") is told apart from an empty one ("empty FILE"); in the
    // empty case file is still assigned.
    if (arguments.size() <= at)
        return "missing " + called;
    file = arguments[at];
    if (file.empty())
        return "empty " + called;
    return {};
}
