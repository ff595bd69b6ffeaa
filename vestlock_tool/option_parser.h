#pragma once

#include "password_prompts.h"

#include <vestlock.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The options a command takes, each described once for the parser, the help, the manual page and
// the shell completion, and the option makers the commands share. An option stores its value on
// the options of whatever command takes it, or on a part of them (Option<Part> lifted with on()).

// What the shell completion offers for an option's value or an argument.
enum class Completion { Nothing, Files, Folders, Words, Commands };

// How one option is written and described. "--name VALUE" and "--name=VALUE" are both accepted for
// an option with a value; a flag takes none.
struct OptionDefinition {
    std::string name;      // "--kdf"
    std::string shortName; // "-q", or empty
    std::string value;     // what the value is called in the help ("STRENGTH"); empty for a flag
    std::string help;      // one sentence for --help and the manual page
    Completion completes = Completion::Nothing;
    std::vector<std::string> words; // Completion::Words
    bool required = false;          // shown without brackets in the usage line; checked by the command
    bool hidden = false;            // accepted, but in no help, page or completion
    // Options of one group exclude each other and share one pair of brackets in the usage line.
    std::string group;
    // The first word of the only form of its command that takes it ("create" of "key create"), or
    // empty for every form.
    std::string form;
};

// An option that stores into a Target; take returns a problem in words when the value is not one
// it takes.
template <class Target> struct Option {
    OptionDefinition definition;
    std::function<std::string(Target &, const std::string &value)> take;
};

// option, storing into the part of a command's options that it was made for.
template <class Options, class Part> Option<Options> on(Part Options::*part, Option<Part> option)
{
    return {std::move(option.definition),
            [part, take = std::move(option.take)](Options &options, const std::string &value) {
                return take(options.*part, value);
            }};
}

template <class Options, class Part>
std::vector<Option<Options>> on(Part Options::*part, std::vector<Option<Part>> options)
{
    std::vector<Option<Options>> lifted;
    for (auto &option : options)
        lifted.push_back(on(part, std::move(option)));
    return lifted;
}

// first, then more.
template <class Options>
std::vector<Option<Options>> operator+(std::vector<Option<Options>> first, std::vector<Option<Options>> more)
{
    for (auto &option : more)
        first.push_back(std::move(option));
    return first;
}

// A flag: it sets its bool.
Option<bool> flagOption(std::string name, std::string shortName, std::string help);
// An option with a value, which take checks and stores.
template <class Target>
Option<Target> valueOption(std::string name, std::string value, std::string help, Completion completes,
                           std::function<std::string(Target &, const std::string &)> take)
{
    OptionDefinition definition;
    definition.name = std::move(name);
    definition.value = std::move(value);
    definition.help = std::move(help);
    definition.completes = completes;
    return {std::move(definition), std::move(take)};
}
// An option whose value is stored as given; required ones still need their command to check that
// they were given.
Option<std::string> textOption(std::string name, std::string value, std::string help, Completion completes,
                               bool required = false);

// A secret's source and the option that chose it, for messages; no option: the terminal.
struct SecretChoice {
    SecretSource source;
    std::string option;
};

// --STEM-stdin, --STEM-fd N and --STEM-file PATH, which choose where a secret comes from, with
// stdinHelp for the stdin option when the secret is not the first line there.
std::vector<Option<SecretChoice>> secretSourceOptions(const std::string &stem, const std::string &stdinHelp = {});
// The password's three.
std::vector<Option<SecretChoice>> passwordOptions();

// A key derivation strength, from --kdf.
struct KdfChoice {
    int32_t strength = VL_KDF_INTERACTIVE;
    bool given = false;
};
Option<KdfChoice> kdfOption(const std::string &help);
// The same for an issuer key file, which also takes sensitive (1 GiB): it is opened a few times a
// day, a license at every start of the protected program. min stays accepted here: the library
// refuses it outside test suites, with its own reason.
Option<KdfChoice> keyKdfOption(const std::string &help);
Option<bool> jsonOption(const std::string &help);
Option<bool> quietOption(const std::string &help);

// "unexpected argument 'X'" for the first argument past expected ones, or empty.
std::string unexpectedArgument(const std::vector<std::string> &arguments, std::size_t expected);

// An argument that names a file, as the usage line calls it (FILE); a problem in words, or empty.
std::string takeFileArgument(const std::vector<std::string> &arguments, std::size_t at, const std::string &called,
                             std::string &file);
