/*
 * Defines the "portfolio" command: its options, the checks that tie them to a subcommand, the
 * dispatch to the runPortfolio functions and the help text. Options are parsed into a
 * ParsedPortfolio whose given list records each subcommand-bound option. takeArguments then reads
 * the verb, checks the arguments together with flags the option takers have already set, and
 * rejects any option the verb does not take by looking it up in optionVerbs. runPortfolio hands
 * the filled PortfolioOptions to the one function for the verb.
 */
#include "command_support.h"

#include "license_model/field_names.h"
#include "license_model/utf8_text.h"
#include "license_model/value_text.h"
#include "portfolio/portfolio_options.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace {

// A date as the tool writes dates, MONTH/DAY/YEAR, or ISO (2031-12-31); ISO, or empty when it is
// no date of the calendar.
std::string isoFromArgument(const std::string &text)
{
    // The ISO form is recognised by shape alone (10 characters, dashes at 4 and 7) and kept only
    // when addDays with zero days gives back exactly the same text; 2031-12-31 passes, and a text
    // addDays cannot read yields empty.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const std::string iso = addDays(text, 0);
        return iso == text ? iso : std::string();
    }
    DateLayout layout;
    layout.shortForms = false;
    const auto date = parseDate(text, layout, 2000);
    if (!date)
        return {};
    char iso[16];
    // The parts come month, day, year and are reordered here: 12/31/2031 becomes 2031-12-31.
    std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", (*date)[2], (*date)[0], (*date)[1]);
    return iso;
}

// Which subcommands take each option; an option named here given to another is a usage error.
const std::map<std::string, std::vector<std::string>> &optionVerbs()
{
    // Every name noted() records appears here, since takeArguments looks it up with at(), which
    // throws for a missing name. The error message names only the first and last verb, and each
    // list holds at most two.
    static const std::map<std::string, std::vector<std::string>> verbs{
        {"--kdf", {"init"}},
        {"--full", {"scan"}},
        {"--expiring", {"list", "renew"}},
        {"--expired", {"list", "renew"}},
        {"--computer", {"list", "renew"}},
        {"--where", {"list", "renew"}},
        {"--sort", {"list", "export"}},
        {"--json", {"list", "log"}},
        {"--csv", {"list", "export"}},
        {"--to", {"renew"}},
        {"--by", {"renew"}},
        {"--field", {"renew"}},
        {"--set", {"set"}},
        {"--dry-run", {"renew", "set"}},
        {"--since", {"log"}},
    };
    return verbs;
}

// given may hold a name more than once, as --where and --set can be repeated.
struct ParsedPortfolio {
    PortfolioOptions options;
    std::vector<std::string> given; // the options given that optionVerbs names
};

// An option of one or more subcommands: it stores as take does, and notes that it was given.
Option<ParsedPortfolio> noted(std::string name, std::string value, std::string help,
                              std::function<std::string(PortfolioOptions &, const std::string &)> take)
{
    OptionDefinition definition;
    definition.name = name;
    definition.value = std::move(value);
    definition.help = std::move(help);
    // The name is recorded before take runs, so an option is noted even when its value is refused.
    return {std::move(definition), [name, take = std::move(take)](ParsedPortfolio &parsed, const std::string &text) {
                parsed.given.push_back(name);
                return take(parsed.options, text);
            }};
}

Option<ParsedPortfolio> notedFlag(std::string name, std::string help, bool PortfolioOptions::*flag)
{
    // Sets whichever member flag points to, so one helper serves --full, --json, --csv and
    // --dry-run.
    return noted(std::move(name), "", std::move(help), [flag](PortfolioOptions &options, const std::string &) {
        options.*flag = true;
        return std::string();
    });
}

// "-5" is refused for --expiring (negativeToo false) but taken by --by; "3660001" is refused by
// both. On refusal days is left as it was.
std::string takeDays(const std::string &option, const std::string &text, bool negativeToo, int &days)
{
    const auto number = parseDecimal(text);
    if (!number || (!negativeToo && *number < 0) || *number > 3660000 || *number < -3660000)
        return option + " takes a number of days, not '" + text + "'";
    days = *number;
    return {};
}

// The verb is the first argument. Its own checks run first, then the options given are checked
// against it, then the combinations that hold for every verb.
std::string takeArguments(ParsedPortfolio &parsed, const std::vector<std::string> &arguments)
{
    PortfolioOptions &command = parsed.options;
    if (arguments.empty())
        return "missing init, watch, unwatch, password, scan, list, renew, set, log or export";
    command.verb = arguments[0];
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    const std::string &verb = command.verb;
    std::string problem;
    // watch and unwatch take one or more folders, kept as given; runPortfolioWatch normalizes
    // them.
    if (verb == "watch" || verb == "unwatch") {
        if (rest.empty())
            return "missing FOLDER";
        command.arguments = rest;
    } else if (verb == "password") {
        // The word after password must be add or list; any further argument is left to
        // unexpectedArgument.
        if (rest.empty() || (rest[0] != "add" && rest[0] != "list"))
            return "missing add or list";
        command.passwordVerb = rest[0];
        problem = unexpectedArgument(rest, 1);
    } else if (verb == "renew") {
        command.arguments = rest;
        // These checks read planGiven, filtered, signing and dryRun, which the options have
        // already set. A renewal needs a plan and exactly one of files or filters, so "renew a.lf
        // --expired" is refused.
        if (!command.planGiven)
            return "missing --to or --by";
        if (rest.empty() && !command.filtered)
            return "missing FILE, --expiring, --expired, --computer or --where";
        if (!rest.empty() && command.filtered)
            return "FILE and the filters exclude each other";
        // A dry run writes nothing, so there is nothing to sign.
        if (command.signing.requested() && command.dryRun)
            return "--sign and --dry-run exclude each other";
        if (auto signing = signingOptionsProblem(command.signing); !signing.empty())
            return signing;
    } else if (verb == "set") {
        // set names its licenses only by file and needs at least one --set value.
        command.arguments = rest;
        if (rest.empty())
            return "missing FILE";
        if (command.changes.values.empty())
            return "missing --set";
        if (command.signing.requested() && command.dryRun)
            return "--sign and --dry-run exclude each other";
        if (auto signing = signingOptionsProblem(command.signing); !signing.empty())
            return signing;
    } else if (verb == "log") {
        command.arguments = rest;
        problem = unexpectedArgument(rest, 1);
    } else if (verb == "init" || verb == "scan" || verb == "list" || verb == "export") {
        // These four subcommands take no arguments after the verb.
        problem = unexpectedArgument(rest, 0);
    } else {
        return "unknown portfolio subcommand '" + verb +
               "', expected init, watch, unwatch, password, scan, list, renew, set, log or export";
    }
    if (!problem.empty())
        return problem;
    // Runs after the verb's own checks, so a verb-specific problem is reported first; --sort with
    // renew gives "--sort is for portfolio list and export".
    for (const auto &name : parsed.given) {
        const auto &verbs = optionVerbs().at(name);
        if (std::find(verbs.begin(), verbs.end(), verb) == verbs.end())
            return name + " is for portfolio " + verbs.front() + (verbs.size() > 1 ? " and " + verbs.back() : "");
    }
    // The signing options are not noted, so --sign is checked here instead of through optionVerbs.
    if (command.signing.requested() && verb != "renew" && verb != "set")
        return "--sign is for portfolio renew and set";
    // Checked for every verb, though list is the only verb that accepts both flags.
    if (command.json && command.csv)
        return "--json and --csv exclude each other";
    // export has only the CSV form, so --csv is required rather than a choice.
    if (verb == "export" && !command.csv)
        return "missing --csv";
    if (command.fieldGiven && !command.planGiven)
        return "missing --to or --by";
    return {};
}

int runPortfolio(const ParsedPortfolio &parsed)
{
    const PortfolioOptions &command = parsed.options;
    const std::string &verb = command.verb;
    if (verb == "init")
        return runPortfolioInit(command);
    if (verb == "watch" || verb == "unwatch")
        return runPortfolioWatch(command);
    if (verb == "password")
        return runPortfolioPassword(command);
    if (verb == "scan")
        return runPortfolioScan(command);
    if (verb == "list")
        return runPortfolioList(command);
    if (verb == "export")
        return runPortfolioExport(command);
    if (verb == "renew")
        return runPortfolioRenew(command);
    if (verb == "set")
        return runPortfolioSet(command);
    // Any other verb is log: takeArguments has already refused every verb outside its list.
    return runPortfolioLog(command);
}

std::vector<Option<ParsedPortfolio>> portfolioOptions()
{
    // kdfOption is not built by noted, so its take is wrapped to record "--kdf" too. The original
    // take is copied into kdfTake before kdf.take is replaced, and the wrapper calls that copy.
    auto kdf =
        on(&ParsedPortfolio::options,
           on(&PortfolioOptions::kdf,
              kdfOption("with init: key derivation strength: min (tests only), interactive (default), moderate")));
    const auto kdfTake = kdf.take;
    kdf.take = [kdfTake](ParsedPortfolio &parsed, const std::string &value) {
        parsed.given.push_back("--kdf");
        return kdfTake(parsed, value);
    };
    auto full = notedFlag("--full", "with scan: read every file again, changed or not", &PortfolioOptions::full);
    auto since = noted("--since", "DATE", "with log: the events from DATE on (MONTH/DAY/YEAR or YEAR-MM-DD)",
                       [](PortfolioOptions &options, const std::string &text) -> std::string {
                           // A date isoFromArgument cannot turn into ISO leaves since empty and is
                           // refused.
                           options.since = isoFromArgument(text);
                           return options.since.empty() ? "--since takes a date, not '" + text + "'" : "";
                       });
    std::vector<Option<ParsedPortfolio>> options{
        on(&ParsedPortfolio::options,
           on(&PortfolioOptions::portfolio,
              textOption("--portfolio", "PATH",
                         "the portfolio file (default: $XDG_DATA_HOME/quillmark/portfolio, or "
                         "~/.local/share/quillmark/portfolio)",
                         Completion::Files))),
        kdf,
        full,
        noted("--expiring", "DAYS", "the licenses whose earlier set expiration date falls from today to today + DAYS",
              [](PortfolioOptions &options, const std::string &text) {
                  // With --expiring 30 the query keeps licenses expiring within the next 30 days;
                  // a refused text stores 0 and returns the problem.
                  int days = 0;
                  auto problem = takeDays("--expiring", text, false, days);
                  options.query.expiringDays = days;
                  options.filtered = true;
                  return problem;
              }),
        noted("--expired", "", "the licenses whose Hard Expiration Date is set and before today",
              [](PortfolioOptions &options, const std::string &) {
                  options.query.expired = true;
                  options.filtered = true;
                  return std::string();
              }),
        noted("--computer", "ID", "the licenses that list the computer ID",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  // Any decimal is taken as the ID, with no range check here.
                  const auto id = parseDecimal(text);
                  if (!id)
                      return "--computer takes a computer ID, not '" + text + "'";
                  options.query.computerId = *id;
                  options.filtered = true;
                  return {};
              }),
        noted("--where", "FIELD~TEXT",
              "the licenses whose FIELD (key or caption) contains TEXT, case aside; may be given again",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  // The text is split at the first '~', so TEXT may itself hold '~': char.1~a~b
                  // looks for a~b in char.1. Each --where adds one more condition.
                  const auto tilde = text.find('~');
                  if (tilde == std::string::npos)
                      return "--where takes FIELD~TEXT, not '" + text + "'";
                  const FieldLookup found = findField(text.substr(0, tilde));
                  if (!found.field)
                      return "--where: " + found.problem;
                  options.query.contains.push_back({*found.field, text.substr(tilde + 1)});
                  options.filtered = true;
                  return {};
              }),
        noted("--sort", "FIELD", "sort by the field (key or caption) instead of the file name",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  // A repeated --sort keeps the last field given.
                  const FieldLookup found = findField(text);
                  if (!found.field)
                      return "--sort: " + found.problem;
                  options.sort = *found.field;
                  return {};
              }),
        notedFlag("--json", "with list: a JSON array of the licenses; with log: of the events",
                  &PortfolioOptions::json),
        notedFlag("--csv", "with list and export: CSV with every field's caption as a column", &PortfolioOptions::csv),
        noted("--to", "DATE", "with renew: the new expiration date (MONTH/DAY/YEAR or YEAR-MM-DD)",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  // planGiven is shared by --to and --by, so giving either twice, or both, is
                  // refused.
                  if (options.planGiven)
                      return "--to and --by exclude each other";
                  options.plan.toIso = isoFromArgument(text);
                  options.planGiven = true;
                  return options.plan.toIso.empty() ? "--to takes a date of the calendar, not '" + text + "'" : "";
              }),
        noted("--by", "DAYS", "with renew: move each date by DAYS from its own value",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  if (options.planGiven)
                      return "--to and --by exclude each other";
                  int days = 0;
                  auto problem = takeDays("--by", text, true, days);
                  // Negative days are allowed here and move the dates back.
                  options.plan.byDays = days;
                  options.planGiven = true;
                  return problem;
              }),
        noted("--field", "date.1|date.2",
              "with renew: only the Soft (date.1) or the Hard Expiration Date (date.2); default: each that is set",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  const FieldLookup found = findField(text);
                  // findField accepts a caption as well as a key. A failed lookup leaves
                  // found.field empty, which equals neither reference, so it falls to the error.
                  if (found.field == FieldRef{FieldKind::Date, 1})
                      options.plan.dates = RenewPlan::Dates::Soft;
                  else if (found.field == FieldRef{FieldKind::Date, 2})
                      options.plan.dates = RenewPlan::Dates::Hard;
                  else
                      return "--field takes date.1 or date.2, not '" + text + "'";
                  options.fieldGiven = true;
                  return {};
              }),
        // The field named as "vestlock set" names it, the value read as it reads one.
        noted("--set", "FIELD=VALUE",
              "with set: the field's new value (key or caption, as \"vestlock set\" takes them); may be given again",
              [](PortfolioOptions &options, const std::string &text) -> std::string {
                  // Split at the first '=', so VALUE may hold '=': char.1=a=b sets char.1 to a=b.
                  const auto equals = text.find('=');
                  if (equals == std::string::npos)
                      return "--set takes FIELD=VALUE, not '" + text + "'";
                  const FieldLookup found = findField(text.substr(0, equals));
                  if (!found.field)
                      return "--set: " + found.problem;
                  FieldValue value;
                  std::string problem;
                  if (!valueFromText(*found.field, text.substr(equals + 1), value, problem))
                      return "--set: " + fieldLabel(*found.field) + ": " + problem;
                  // Character values must also be UTF-8 text.
                  if (found.field->kind == FieldKind::Character && !isUtf8(value.text))
                      return "--set: " + fieldLabel(*found.field) + ": the text is not UTF-8";
                  // Each --set value is handed to changes.set in the order given.
                  options.changes.set(value);
                  return {};
              }),
        notedFlag("--dry-run", "with renew and set: list what would change and write nothing",
                  &PortfolioOptions::dryRun),
        since,
    };
    // The password and signing options come after the subcommand ones and write into their own
    // members. They are not noted, so parsing accepts them for every subcommand, apart from the
    // --sign check in takeArguments.
    return options + on(&ParsedPortfolio::options, on(&PortfolioOptions::password, passwordOptions())) +
           on(&ParsedPortfolio::options, on(&PortfolioOptions::signing, signingOptions()));
}

} // namespace

const CommandDescriptor &portfolioCommand()
{
    // Built once, on the first call, and shared by every later caller.
    static const CommandDescriptor descriptor = describeCommand<ParsedPortfolio>(
        {"portfolio",
         {"SUBCOMMAND [ARGUMENTS]"},
         "keep every license of watched folders in one sealed portfolio, and ask about them all",
         "A portfolio is one file, sealed under its own password (Argon2id, XChaCha20-Poly1305), that\n"
         "records every license file of the folders it watches: its values, whether it opens, who signed\n"
         "it, and a history of every change, kept forever. Every subcommand takes --portfolio PATH and\n"
         "reads the portfolio's password as the other commands read passwords; a second secret (the\n"
         "license password of \"password add\", an issuer key's passphrase) is the next line.\n"
         "\n"
         "  init [--kdf STRENGTH]\n"
         "  watch FOLDER...  |  unwatch FOLDER...\n"
         "  password add  |  password list\n"
         "  scan [--full]\n"
         "  list [--expiring DAYS] [--expired] [--computer ID] [--where FIELD~TEXT]... [--sort FIELD]\n"
         "       [--json|--csv]\n"
         "  renew (FILE...|--expiring DAYS|--expired|--computer ID|--where FIELD~TEXT...) (--to DATE|--by DAYS)\n"
         "        [--field date.1|date.2] [--sign KEYFILE] [--dry-run]\n"
         "  set FILE... --set FIELD=VALUE [--set FIELD=VALUE]... [--sign KEYFILE] [--dry-run]\n"
         "  log [FILE] [--since DATE] [--json]\n"
         "  export --csv [--sort FIELD]\n"
         "\n"
         "init makes the portfolio (never replacing a file; its folder is made readable by the user\n"
         "alone). watch and unwatch add and remove folders, by absolute path. password add stores one\n"
         "license password (asked twice on the terminal); password list tells how many are known and how\n"
         "many licenses each opens, never the passwords. scan looks at every \"*.lf\" file of the watched\n"
         "folders, and of the folders in them: a file whose device, inode, size and times are unchanged is\n"
         "not opened again (--full opens all). Symbolic links are not followed, wherever they point.\n"
         "Licenses made from one another share a key, which the portfolio keeps after the first key\n"
         "derivation, so the others open without one. scan prints how many files are new, changed,\n"
         "unchanged, locked (no known password opens them), damaged and missing; the history records\n"
         "\"found\", \"changed outside\" and \"removed\". A new file made after its folder was watched (signed\n"
         "after, by its signature's time; else modified after) is recorded as \"issued\", at that time.\n"
         "\n"
         "list prints the licenses the filters match (all of them without one; filters combine): with\n"
         "--json an array of {\"file\", \"status\", \"signed_by\", \"char.1\", \"char.2\", \"char.8\", \"num.1\",\n"
         "\"num.5\", \"num.7\", \"date.1\", \"date.2\"}, with --csv every field. export --csv is the whole\n"
         "portfolio as CSV. Names and texts of other programs are printed with control characters and\n"
         "bytes that are not UTF-8 as \\xHH.\n"
         "\n"
         "renew scans first, then moves the expiration dates of the licenses named or matched: without\n"
         "--field each of the Soft and Hard Expiration Date that is set, to --to DATE or by --by DAYS from\n"
         "its own value. Each license is changed in one durable save, signed with --sign as the other\n"
         "commands sign (a file changed after signing is refused), and recorded as \"renewed\". Each renewal is\n"
         "recorded as pending before its file is changed, and the portfolio saved at the end; a renewal cut\n"
         "short is settled by the next scan (or renew), which records the licenses it finds renewed and prints\n"
         "\"renewed by a run cut short: FILE\" or \"not renewed by a run cut short: FILE\" for each. --dry-run\n"
         "lists the changes and writes nothing.\n"
         "set scans first, then stores the values of --set in the licenses named: each field named and each\n"
         "value written as \"vestlock set\" takes them. Each license is changed in one durable save with the\n"
         "password the portfolio knows, signed with --sign (a file changed after signing is refused), and\n"
         "recorded as \"changed\" with its values before and after; the portfolio is saved at the end.\n"
         "--dry-run lists the changes and writes nothing.\n"
         "log prints the history, oldest first, of one license or of all.\n"
         "\n"
         "When another program saved the portfolio meanwhile, the subcommand makes its change again on the\n"
         "newer version. Exit status: 0 on success, 1 when something could not be done, 2 on a usage error.\n",
         Completion::Files},
        portfolioOptions(), takeArguments, runPortfolio);
    return descriptor;
}
