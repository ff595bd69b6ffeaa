/*
 * Describes the "issue" command to the option parser: its usage text, its options and the
 * IssueOptions member each one fills, a check of the parsed options, and runIssue as the function
 * that does the work. takeArguments refuses combinations that runIssue cannot handle before
 * anything is read. The --jobs option is parsed by its own lambda, which limits the number of
 * threads the run may start.
 */
#include "command_support.h"

#include "issue/issue_run.h"
#include "license_model/field_names.h"
#include "license_model/value_text.h"

namespace {

// Column names compare as the table's header does: blanks around them and case aside.
std::string columnKey(const std::string &name)
{
    // For example, " Email " and "email" give the same key, just as readColumns matches header
    // cells.
    return foldedCase(withoutBlanks(name));
}

std::string takeArguments(IssueOptions &command, const std::vector<std::string> &arguments)
{
    // Checked first, so a stray argument is reported ahead of any missing option.
    if (auto problem = unexpectedArgument(arguments, 0); !problem.empty())
        return problem;
    if (command.dataFile.empty())
        return "missing --data";
    if (command.outFolder.empty())
        return "missing --out";
    // A run takes its passwords from one source only. The message names whichever password option
    // was actually given.
    if (!command.password.option.empty() && !command.passwordColumn.empty())
        return command.password.option + " and --password-column exclude each other";
    // The password would be stored as the file's name, and the file made outside --out.
    if (!command.passwordColumn.empty() && columnKey(command.passwordColumn) == columnKey(command.nameColumn))
        return "--password-column and --name-column name the same column";
    // --quiet suppresses the summary that --json replaces, so the two cannot both apply.
    if (command.json && command.quiet)
        return "--json and --quiet exclude each other";
    // An empty string means the options are usable.
    return {};
}

} // namespace

const CommandDescriptor &issueCommand()
{
    // Built once, on the first call, as a function-local static. The common option list is joined
    // with the password and signing option sets, and takeArguments runs through withSigningCheck.
    static const CommandDescriptor descriptor = describeCommand<IssueOptions>(
        {"issue",
         {""},
         "create one license file per row of a CSV table",
         "Creates one new license file per row of a CSV table (RFC 4180; UTF-8, a byte-order mark and CR LF\n"
         "or LF line ends are fine; at most 64 MiB). The first row names the columns: fields by key or\n"
         "caption as for \"vestlock set\", \"ids\" (computer IDs separated by blanks or ';'), the name column\n"
         "and the password column. Each file gets the template's changes (the JSON of \"vestlock apply\"),\n"
         "then the row's values over them; an empty cell keeps the template's value, an \"ids\" cell\n"
         "replaces its IDs. Every cell but a password must be UTF-8.\n"
         "\n"
         "The file is FOLDER/NAME, NAME taken from the name column, \".lf\" added unless it ends in \".lf\"\n"
         "or \".ini\" (in any case). A NAME may not hold '/' or control characters. Each file appears only\n"
         "complete: it is filled in memory and written in one save, which creates it under its name. A\n"
         "row that fails leaves no file, is reported with its line and column, and the other rows go on.\n"
         "An existing file is never replaced. Drafts that an older version's issue left behind\n"
         "(\".NAME.PID-RANDOM.issuing\") are removed by the next issue into the same folder once their\n"
         "process has ended.\n"
         "\n"
         "One password serves every file (asked twice on the terminal, or the first line of another\n"
         "source), unless a password column gives each its own: at most 1024 bytes and one line, as the\n"
         "tool reads passwords. A progress bar is drawn on standard error when it is a terminal, and a\n"
         "summary line is printed at the end. With --sign every file is signed by the issuer key, whose\n"
         "passphrase is read once, after the password (on standard input, the line after it).\n"
         "Exit status: 0 when every row was issued, 1 when any failed, 2 on a usage error.\n",
         Completion::Nothing},
        std::vector{
            on(&IssueOptions::dataFile,
               textOption("--data", "CUSTOMERS.csv", "the CSV table", Completion::Files, true)),
            on(&IssueOptions::outFolder,
               textOption("--out", "FOLDER", "where the files go (it must exist)", Completion::Folders, true)),
            on(&IssueOptions::templateFile,
               textOption("--template", "T.json", "JSON changes every file starts from", Completion::Files)),
            on(&IssueOptions::nameColumn,
               textOption("--name-column", "COL", "the column that names the files (default: file)",
                          Completion::Nothing)),
            on(&IssueOptions::passwordColumn,
               textOption("--password-column", "COL", "the column that holds each file's password",
                          Completion::Nothing)),
            valueOption<IssueOptions>("--jobs", "N",
                                      "files made at once, 1 to 256 (default: the number of cores); each takes the "
                                      "key derivation's memory (64 MiB at the interactive strength)",
                                      Completion::Nothing,
                                      [](IssueOptions &command, const std::string &value) -> std::string {
                                          // An empty result from parseDecimal, or a value outside
                                          // 1 to 256, is refused. "0" and "300" both fail, so the
                                          // 0 in IssueOptions::jobs, which means one job per core,
                                          // can only come from the default.
                                          const auto jobs = parseDecimal(value);
                                          if (!jobs || *jobs < 1 || *jobs > 256)
                                              return "--jobs takes a number from 1 to 256, not '" + value + "'";
                                          command.jobs = *jobs;
                                          return {};
                                      }),
            on(&IssueOptions::kdf,
               kdfOption("key derivation strength: min (tests only), interactive (default), moderate")),
            on(&IssueOptions::dryRun, flagOption("--dry-run", "", "check every row and write nothing")),
            on(&IssueOptions::json,
               jsonOption("print one JSON list instead of the summary: per row {\"line\", \"file\", \"status\", "
                          "\"error\"}, status \"issued\", \"failed\", \"not tried\" (after Ctrl-C) or, with "
                          "--dry-run, \"checked\"")),
            on(&IssueOptions::quiet,
               quietOption("draw no progress bar and print no summary; problems are still reported")),
        } + on(&IssueOptions::password, passwordOptions()) +
            on(&IssueOptions::signing, signingOptions()),
        withSigningCheck<IssueOptions>(takeArguments), runIssue);
    // The reference stays valid for the whole program, since it refers to the static.
    return descriptor;
}
