/*
 * Issues one new license file per data row of a CSV table, starting each from the optional JSON
 * template's changes and overriding them with the row's cells. The header row decides what each
 * column means: a field, the file name, the password or the ID list. Every data row is parsed and
 * checked before anything is written, including that its file does not exist yet and that no
 * earlier row names the same file. Unless it is a dry run, worker threads take rows through a
 * shared atomic index, hand each to one shared LicenseIssuer and count the results on a shared
 * ProgressMeter, while a flag set by signals stops new rows from starting.
 */
#include "issue_run.h"

#include "csv_reader.h"
#include "field_names.h"
#include "input_text.h"
#include "json_reader.h"
#include "license_changes.h"
#include "new_license.h"
#include "password_prompts.h"
#include "progress_meter.h"

#include <vestlock.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A cell of this field is kept in LicenseChanges::idCount rather than in the values list, here and
// in the JSON template reader.
constexpr FieldRef idCountField{FieldKind::Number, VL_NUM_COMPUTER_COUNT};

// Set by the first Ctrl-C or termination request: the rows under way are finished (or cleaned up)
// and no new one is started, so no hidden draft is left behind. A second signal ends the process.
volatile std::sig_atomic_t stopRequested = 0;

// Only sets the flag; the workers test it between rows, so nothing else has to happen inside the
// handler.
void requestStop(int)
{
    stopRequested = 1;
}

void stopOnSignals()
{
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    // SA_RESETHAND restores the default action once this handler has run, which is how a second
    // signal ends the process.
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
}

// One data row as read: its file path in the output folder, the template's changes overridden by
// its cells, and its own password when there is a password column. A row with any problem is
// reported and never issued.
struct IssueRow {
    int line = 0;
    std::string path;
    LicenseChanges changes;
    std::string password; // from the password column
    std::vector<std::string> problems;
};

// The meaning of each CSV column.
struct Columns {
    // Empty for columns that are not fields: the name column (unless its header also names a
    // field), the ids column, the password column and rejected headers. It still holds one entry
    // per header column, because readRow indexes fields and names by column.
    std::vector<std::optional<FieldRef>> fields; // per column
    std::vector<std::string> names;              // per column, as written
    // Column indexes of the three roles, -1 when the header has no such column.
    int name = -1;
    int password = -1;
    int ids = -1;
};

// ASCII case folding byte by byte; the unsigned char cast keeps bytes above 127 from reaching
// tolower as negative values.
std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Strips only spaces and tabs at both ends, so "  Acme Ltd\t" gives "Acme Ltd" and a cell of
// blanks gives an empty string.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

void say(const std::string &text)
{
    std::fprintf(stderr, "vestlock: %s\n", text.c_str());
}

std::string located(const std::string &file, int line, const std::string &what)
{
    return file + ":" + std::to_string(line) + ": " + what;
}

// Maps each header cell to its role, comparing names case-insensitively, and reports every problem
// instead of stopping at the first; it returns false when any was reported. The name column may
// also be a field and then fills both roles, while a header that names no field is accepted only
// as the name column.
bool readColumns(const Command &command, const CsvRecord &header, Columns &columns)
{
    bool good = true;
    const auto problem = [&](const std::string &text) {
        say(located(command.dataFile, header.line, text));
        good = false;
    };
    // Catches two columns for the same thing. A role is a field key, "ids" or "name column"; the
    // password column never enters this map.
    std::map<std::string, int> seen; // field key or column role -> column
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name = trimmed(header.fields[i].text);
        const int column = static_cast<int>(i);
        columns.names.push_back(name);
        // Pushed before any check so that names and fields keep one entry per column, even for a
        // column rejected below.
        columns.fields.emplace_back();
        std::string role;
        if (name.empty()) {
            problem("column " + std::to_string(i + 1) + " has no name");
            continue;
        }
        if (lower(name) == lower(command.nameColumn)) {
            columns.name = column;
            role = "name column";
        }
        if (!command.passwordColumn.empty() && lower(name) == lower(command.passwordColumn)) {
            // Never stored, also when its name is a field's.
            columns.password = column;
            continue;
        }
        if (lower(name) == "ids") {
            columns.ids = column;
            role = "ids";
        } else if (const FieldLookup found = findField(name); found.field) {
            columns.fields.back() = found.field;
            role = fieldKey(*found.field);
        } else if (columns.name != column) {
            problem("column \"" + name + "\": " + found.problem);
            continue;
        }
        if (const auto [at, fresh] = seen.emplace(role, column); !fresh)
            problem("columns \"" + columns.names[static_cast<std::size_t>(at->second)] + "\" and \"" + name +
                    "\" are the same field");
    }
    if (columns.name < 0)
        problem("no column \"" + command.nameColumn + "\" to name the files; choose one with --name-column");
    if (!command.passwordColumn.empty() && columns.password < 0)
        problem("no password column \"" + command.passwordColumn + "\"");
    return good;
}

// The file a row's name cell stands for, or a problem.
std::string rowPath(const std::string &folder, const std::string &cell, std::string &problem)
{
    // Rejects names that would leave the folder or are not file names, then adds ".lf" unless the
    // name already ends, in any case, with ".lf" or ".ini". Folder "out" and cell " Acme " give
    // "out/Acme.lf"; cell "Acme.INI" gives "out/Acme.INI".
    const std::string name = trimmed(cell);
    if (name.empty() || name == "." || name == "..")
        problem = "no file name";
    else if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        problem = "the file name \"" + name + "\" holds '/'";
    if (!problem.empty())
        return {};
    const std::string folded = lower(name);
    const bool hasExtension = folded.ends_with(".lf") || folded.ends_with(".ini");
    return (folder.ends_with("/") ? folder : folder + "/") + name + (hasExtension ? "" : ".lf");
}

// Builds one row from a copy of the template and the row's cells, collecting every cell problem
// under the cell's own line. A row whose field count differs from the header's is not read
// further.
IssueRow readRow(const Command &command, const Columns &columns, const LicenseChanges &templ, const CsvRecord &record)
{
    IssueRow row;
    row.line = record.line;
    row.changes = templ;
    const auto problem = [&](int line, const std::string &column, const std::string &text) {
        row.problems.push_back(located(command.dataFile, line, "column \"" + column + "\": " + text));
    };
    if (record.fields.size() != columns.names.size()) {
        row.problems.push_back(located(command.dataFile, record.line,
                                       "the row has " + std::to_string(record.fields.size()) + " fields, the header " +
                                           std::to_string(columns.names.size())));
        return row;
    }
    for (std::size_t i = 0; i < record.fields.size(); ++i) {
        const CsvField &cell = record.fields[i];
        const std::string &column = columns.names[i];
        const int index = static_cast<int>(i);
        if (index == columns.password) {
            // Kept exactly as written, blanks included, unlike the trimmed name cell.
            row.password = cell.text;
            if (cell.text.empty())
                problem(cell.line, column, "an empty password");
            else if (cell.text.find('\0') != std::string::npos)
                problem(cell.line, column, "the password holds a NUL byte");
            continue;
        }
        // There is no continue here: when the name column also names a field, the same cell is
        // read again below as that field's value.
        if (index == columns.name) {
            std::string why;
            row.path = rowPath(command.outFolder, cell.text, why);
            if (!why.empty())
                problem(cell.line, column, why);
        }
        if (index == columns.ids) {
            std::vector<int32_t> ids;
            std::string why;
            if (!idsFromText(cell.text, ids, why)) {
                problem(cell.line, column, why);
            } else if (!ids.empty()) {
                row.changes.replaceIds = true;
                row.changes.addIds.clear();
                row.changes.removeIds.clear();
                row.changes.idCount.reset();
                for (const int32_t id : ids)
                    row.changes.addIds.push_back({id, cell.line});
            }
            continue;
        }
        if (!columns.fields[i] || cell.text.empty())
            continue; // an empty cell keeps the template's value
        FieldValue value;
        std::string why;
        if (!valueFromText(*columns.fields[i], cell.text, value, why)) {
            problem(cell.line, column, why);
            continue;
        }
        value.line = cell.line;
        // The computer count goes to idCount, which is checked against the resulting list, and not
        // to values.
        if (value.field == idCountField)
            row.changes.idCount = value;
        else
            row.changes.set(value);
    }
    return row;
}

bool readTemplate(const Command &command, LicenseChanges &changes)
{
    // With no template file the changes stay empty and reading succeeds; otherwise every template
    // problem is printed with its file and line before false is returned.
    if (command.templateFile.empty())
        return true;
    std::string text, error;
    if (!readWholeFile(command.templateFile, text, error)) {
        say(command.templateFile + ": " + error);
        return false;
    }
    const auto parsed = readJson(text);
    if (const auto *bad = std::get_if<JsonError>(&parsed)) {
        say(located(command.templateFile, bad->line, std::to_string(bad->column) + ": " + bad->message));
        return false;
    }
    std::vector<InputProblem> problems;
    changes = changesFromJson(std::get<JsonValue>(parsed), problems);
    // changesFromJson accepts removals for the changes "apply" takes, but a new file starts with
    // no IDs, so each removal is reported here.
    for (const auto &id : changes.removeIds)
        problems.push_back({id.line, "ids.remove", "a new file has no computer IDs to remove"});
    for (const auto &p : problems)
        say(located(command.templateFile, p.line, (p.where.empty() ? "" : p.where + ": ") + p.message));
    return problems.empty();
}

// Joins every line about one failed row, each prefixed "vestlock: " and separated by newlines, so
// the meter can print the whole message at once. A problem with no line of its own is placed on
// the row's line.
std::string failureText(const IssueRow &row, const NewLicenseResult &result, const std::string &dataFile)
{
    std::string text;
    const auto add = [&](const std::string &line) {
        text += (text.empty() ? "" : "\n") + std::string("vestlock: ") + line;
    };
    for (const auto &p : result.problems)
        add(located(dataFile, p.line ? p.line : row.line, (p.where.empty() ? "" : p.where + ": ") + p.message));
    // Same wording as the check before writing, because the file may have appeared after that
    // check.
    if (result.code == VL_ERR_EXISTS)
        add(located(dataFile, row.line, row.path + " exists already and is not replaced"));
    else if (result.code != VL_OK)
        add(located(dataFile, row.line, row.path + ": " + vl_errstr(result.code)));
    if (!result.systemError.empty())
        add(located(dataFile, row.line, row.path + ": " + result.systemError));
    return text;
}

} // namespace

int runIssue(const Command &command)
{
    // Input-wide failures (template, CSV, header, output folder) return 1 before any data row is
    // read.
    const auto started = std::chrono::steady_clock::now();
    LicenseChanges templ;
    if (!readTemplate(command, templ))
        return 1;

    std::string csv, error;
    if (!readWholeFile(command.dataFile, csv, error)) {
        say(command.dataFile + ": " + error);
        return 1;
    }
    const auto parsed = readCsv(csv);
    if (const auto *bad = std::get_if<CsvError>(&parsed)) {
        say(located(command.dataFile, bad->line, bad->message));
        return 1;
    }
    const auto &records = std::get<std::vector<CsvRecord>>(parsed);
    if (records.empty()) {
        say(command.dataFile + ": no header row");
        return 1;
    }
    Columns columns;
    if (!readColumns(command, records[0], columns))
        return 1;
    struct stat folder;
    // stat follows symbolic links, so a link to a folder is accepted as the output folder.
    if (stat(command.outFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        say(command.outFolder + ": no such folder");
        return 1;
    }

    // Every row is checked before anything is written, so the problems of the input come at once.
    std::vector<IssueRow> rows;
    // Output path to the first line that chose it. Keys are the built paths, so cells "Acme" and
    // "Acme.lf" both become "out/Acme.lf" and the second row is rejected; the comparison is
    // case-sensitive.
    std::map<std::string, int> lineOfPath;
    int failed = 0;
    for (std::size_t i = 1; i < records.size(); ++i) {
        IssueRow row = readRow(command, columns, templ, records[i]);
        struct stat existing;
        // lstat does not follow links, so even a dangling symbolic link at the path counts as
        // existing. The test is skipped for a row that already failed, whose path may be empty.
        if (row.problems.empty() && lstat(row.path.c_str(), &existing) == 0)
            row.problems.push_back(
                located(command.dataFile, row.line, row.path + " exists already and is not replaced"));
        if (row.problems.empty()) {
            if (const auto [at, fresh] = lineOfPath.emplace(row.path, row.line); !fresh)
                row.problems.push_back(located(command.dataFile, row.line,
                                               row.path + " is also the file of line " + std::to_string(at->second)));
        }
        for (const auto &p : row.problems)
            say(p);
        if (row.problems.empty())
            rows.push_back(std::move(row));
        else
            ++failed;
    }
    // Data rows only; the header row is not counted.
    const int total = static_cast<int>(records.size() - 1);

    if (command.dryRun) {
        std::printf("dry run: %d of %d rows would be issued, %d failed; nothing was written\n",
                    static_cast<int>(rows.size()), total, failed);
        return failed == 0 ? 0 : 1;
    }

    SecretBuffer password;
    // Asked for only when no column gives passwords and at least one row is left to issue, so a
    // table whose rows all failed prompts for nothing.
    if (columns.password < 0 && !rows.empty()) {
        if (const auto problem = readNewPassword(command.passwordFromStdin, password); !problem.empty()) {
            say(problem);
            return 1;
        }
    }

    // hardware_concurrency may return 0, and more threads than rows are of no use, so the result
    // is clamped to at least 1. With command.jobs 0 on an 8-thread machine and 3 rows this gives
    // 3; with no rows it gives 1.
    int jobs = command.jobs > 0 ? command.jobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::max(1, std::min(jobs, static_cast<int>(rows.size())));
    ProgressMeter meter(stderr, static_cast<int>(rows.size()), isatty(STDERR_FILENO) == 1);
    // Each fetch-and-increment hands out one row index, so each row goes to exactly one worker,
    // and a worker stops once the index passes the row count.
    std::atomic<std::size_t> next{0};
    LicenseIssuer issuer(command.kdfStrength);
    // Installed only now, after reading, checking and the password prompt, so a signal before this
    // point is not caught by requestStop.
    stopOnSignals();
    const auto work = [&] {
        // The stop flag is tested only before taking a row, so a row whose file is being created
        // runs to its end.
        for (std::size_t i = next++; i < rows.size() && !stopRequested; i = next++) {
            const IssueRow &row = rows[i];
            const char *secret = columns.password >= 0 ? row.password.c_str() : password.c_str();
            const NewLicenseResult result = issuer.create(row.path, secret, row.changes);
            if (result.ok()) {
                meter.issued();
            } else {
                meter.message(failureText(row, result, command.dataFile));
                meter.failed();
            }
        }
    };
    std::vector<std::thread> workers;
    // Starts jobs - 1 threads, because the calling thread runs work as well.
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back(work);
    work();
    for (auto &worker : workers)
        worker.join();
    meter.finish();
    // Cleared only after every worker has been joined, since each of them reads it through
    // c_str().
    password.clear();

    // A row is issued, failed, or was not tried when a stop came.
    const int notTried = static_cast<int>(rows.size()) - meter.issuedCount() - meter.failedCount();
    // Adds the failures while issuing to the rows rejected during the checks.
    failed += meter.failedCount();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("issued %d of %d licenses, %d failed, in %.1f s", meter.issuedCount(), total, failed, seconds);
    if (notTried > 0)
        std::printf("; interrupted, %d not tried", notTried);
    std::printf("\n");
    std::fflush(stdout);
    // Exit status 1 also when a stop left rows untried, even if none failed.
    return failed == 0 && notTried == 0 ? 0 : 1;
}
