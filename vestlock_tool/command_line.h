#pragma once

#include "license_model/signature_report.h"
#include "password_prompts.h"

#include <vestlock.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

struct CommandDescriptor;

// What one run of the vestlock tool is asked to do, parsed from its arguments without touching
// any file, so the whole grammar can be checked on its own. Each command's descriptor (see
// commands/command_descriptor.h) fills the part it uses.
struct Command {
    enum class Action {
        Help,
        Version,
        Generate,
        Create,
        Show,
        Set,
        ListIds,
        AddId,
        RemoveId,
        Apply,
        Issue,
        Passwd,
        Diff,
        Fields,
        KeyCreate,
        KeyPublic,
        KeyId,
        Verify
    };
    enum class Kind { Character, Number, Date };

    Action action = Action::Help;
    const CommandDescriptor *descriptor = nullptr; // the command that runs it; null for the tool's own options
    std::string helpTopic; // Help: the command whose help is asked for, empty for the tool's own
    std::string generate;  // Generate: "man", "bash" or "zsh"
    std::string file;
    SecretSource password;
    std::string passwordOption;               // the option that chose the password's source, for messages
    int32_t kdfStrength = VL_KDF_INTERACTIVE; // Create, Apply, Issue, Passwd
    bool kdfGiven = false;
    bool json = false;
    bool quiet = false;
    std::string otherFile; // Diff: the second file

    // Signing, for every command that writes a license; Key* take the key file here too
    std::string signKeyFile; // empty: the license is written without an issuer key
    SecretSource passphrase;
    std::string passphraseOption;         // the option that chose the passphrase's source
    std::vector<SignedField> usageFields; // the fields left out of the signature
    bool usageFieldsGiven = false;        // false: the library's default set, or the file's own
    bool publicKeyAsC = false;            // KeyPublic: as a C string constant
    std::string publicKey;                // Verify: the text, or "@PATH" of a file holding it

    // Apply
    std::string input; // the file of JSON changes; empty for standard input
    bool createFirst = false;

    // Issue
    std::string templateFile; // JSON changes under every row; may be empty
    std::string dataFile;     // the CSV table
    std::string outFolder;
    std::string nameColumn = "file";
    std::string passwordColumn; // empty: one password for all files
    int jobs = 0;               // 0: the number of cores
    bool dryRun = false;

    // Set
    Kind kind = Kind::Character;
    int32_t variable = 0;
    std::string text;     // character value
    int32_t number = 0;   // number value; also the ID of AddId and RemoveId
    int32_t date[3] = {}; // month, day, year
};

struct UsageError {
    std::string message; // what is wrong, without the program name
    std::string usage;   // the usage line of the command concerned, or of the tool
};

using ParseResult = std::variant<Command, UsageError>;

// args excludes the program name. (Defined with the command table, in commands/command_table.cpp.)
ParseResult parseCommandLine(const std::vector<std::string> &args);

// The --help text of the tool (topic empty) or of one command.
std::string helpText(const std::string &topic);

// Strict decimal signed 32-bit integer: an optional sign and digits, nothing else.
bool parseDecimal(const std::string &text, int32_t &value);

// "min", "interactive" or "moderate".
bool parseKdf(const std::string &text, int32_t &strength);

// MONTH/DAY/YEAR, three strict decimals.
bool parseDate(const std::string &text, int32_t (&date)[3]);
