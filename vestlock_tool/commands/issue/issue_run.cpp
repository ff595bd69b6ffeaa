#include "issue_run.h"

#include "issue_leftovers.h"
#include "license_issuer.h"
#include "license_model/changes_json.h"
#include "license_model/field_names.h"
#include "license_model/json_reader.h"
#include "license_model/json_writer.h"
#include "license_model/utf8_text.h"
#include "vestlock_tool/csv_reader.h"
#include "vestlock_tool/input_text.h"
#include "vestlock_tool/password_prompts.h"
#include "vestlock_tool/progress_meter.h"
#include "vestlock_tool/tool_output.h"

#include <vestlock.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A job syncs the output folder after this many licenses, or once the oldest not yet synced waited
// this long, so that slow licenses (a key derivation each) are still reported soon.
constexpr std::size_t kRowsPerFolderSync = 16;
constexpr auto kLongestUnsynced = std::chrono::milliseconds(500);

// Set by the first Ctrl-C or termination request: the rows under way are finished (or cleaned up)
// and no new one is started, so no hidden draft is left behind. A second signal ends the process.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

void stopOnSignals()
{
    struct sigaction stop = {};
    stop.sa_handler = requestStop;
    stop.sa_flags = SA_RESETHAND;
    sigemptyset(&stop.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
}

struct IssueRow {
    int line = 0;
    std::string path;
    LicenseChanges changes;
    std::size_t passwordAt = 0; // where the row's password starts in the table of passwords
    std::vector<std::string> problems;
};

// What became of a row, for the summary and --json.
struct RowOutcome {
    enum class Status { Issued, Failed, NotTried, Checked };
    int line = 0;
    std::string path; // empty when the row named no usable file
    Status status = Status::NotTried;
    std::string error; // the first problem, without the "vestlock: " and location
};

// The meaning of each CSV column.
struct Columns {
    std::vector<std::optional<FieldRef>> fields; // per column
    std::vector<std::string> names;              // per column, as written
    int name = -1;
    int password = -1;
    int ids = -1;
};

void say(const std::string &text)
{
    std::fprintf(stderr, "vestlock: %s\n", text.c_str());
}

std::string located(const std::string &file, int line, const std::string &what)
{
    return file + ":" + std::to_string(line) + ": " + what;
}

bool readColumns(const IssueOptions &command, const CsvRecord &header, Columns &columns)
{
    bool good = true;
    const auto problem = [&](const std::string &text) {
        say(located(command.dataFile, header.line, text));
        good = false;
    };
    std::map<std::string, int> seen; // field key or column role -> column
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string name(withoutBlanks(header.fields[i].text));
        const int column = static_cast<int>(i);
        columns.names.push_back(name);
        columns.fields.emplace_back();
        std::string role;
        if (name.empty()) {
            problem("column " + std::to_string(i + 1) + " has no name");
            continue;
        }
        if (!isUtf8(name)) {
            problem("column " + std::to_string(i + 1) + ": the name is not UTF-8");
            continue;
        }
        if (foldedCase(name) == foldedCase(command.nameColumn)) {
            columns.name = column;
            role = "name column";
        }
        if (!command.passwordColumn.empty() && foldedCase(name) == foldedCase(command.passwordColumn)) {
            // Never stored, also when its name is a field's.
            columns.password = column;
            continue;
        }
        if (foldedCase(name) == "ids") {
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
std::string rowPath(const std::string &folder, std::string_view cell, std::string &problem)
{
    const std::string name(withoutBlanks(cell));
    const auto quoted = [&] { return "the file name \"" + shownName(name) + "\""; };
    if (name.empty() || name == "." || name == "..")
        problem = "no file name";
    else if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        problem = quoted() + " holds '/'";
    else if (std::any_of(name.begin(), name.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        problem = quoted() + " holds a control character";
    if (!problem.empty())
        return {};
    const std::string folded = foldedCase(name);
    const bool hasExtension = folded.ends_with(".lf") || folded.ends_with(".ini");
    return (folder.ends_with("/") ? folder : folder + "/") + name + (hasExtension ? "" : ".lf");
}

IssueRow readRow(const IssueOptions &command, const Columns &columns, const LicenseChanges &templ,
                 const CsvRecord &record, SecretBuffer &passwords)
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
            // The checks of a password read from anywhere else: a file made under one the tool
            // cannot read back would open for nobody.
            const std::string_view secret(cell.text.data(), cell.text.size());
            if (secret.empty())
                problem(cell.line, column, "an empty password");
            else if (secret.find('\0') != std::string_view::npos)
                problem(cell.line, column, "the password holds a NUL byte");
            else if (secret.find_first_of("\r\n") != std::string_view::npos)
                problem(cell.line, column, "the password holds a line break");
            else if (secret.size() > SecretBuffer::capacity)
                problem(cell.line, column,
                        "the password is longer than " + std::to_string(SecretBuffer::capacity) + " bytes");
            row.passwordAt = passwords.size();
            passwords.append(secret);
            passwords.append('\0');
            continue;
        }
        const std::string_view text(cell.text.data(), cell.text.size());
        if (!isUtf8(text)) {
            problem(cell.line, column, "the text is not UTF-8");
            continue;
        }
        if (index == columns.name) {
            std::string why;
            row.path = rowPath(command.outFolder, text, why);
            if (!why.empty())
                problem(cell.line, column, why);
        }
        if (index == columns.ids) {
            std::vector<int32_t> ids;
            std::string why;
            if (!idsFromText(std::string(text), ids, why)) {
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
        if (!valueFromText(*columns.fields[i], std::string(text), value, why)) {
            problem(cell.line, column, why);
            continue;
        }
        value.line = cell.line;
        if (value.field == kComputerIdCountField)
            row.changes.idCount = value;
        else
            row.changes.set(value);
    }
    return row;
}

bool readTemplate(const IssueOptions &command, LicenseChanges &changes)
{
    if (command.templateFile.empty())
        return true;
    std::string text, error;
    if (!readWholeFile(command.templateFile, text, error, kChangesLimit)) {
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
    for (const auto &id : changes.removeIds)
        problems.push_back({id.line, "ids.remove", "a new file has no computer IDs to remove"});
    for (const auto &p : problems)
        say(located(command.templateFile, p.line, (p.where.empty() ? "" : p.where + ": ") + p.message));
    return problems.empty();
}

// Every problem of a row that failed, each with its location.
std::vector<std::string> failureProblems(const IssueRow &row, const NewLicenseResult &result,
                                         const std::string &dataFile)
{
    std::vector<std::string> problems;
    for (const auto &p : result.problems)
        problems.push_back(
            located(dataFile, p.line ? p.line : row.line, (p.where.empty() ? "" : p.where + ": ") + p.message));
    if (result.code == VL_ERR_EXISTS)
        problems.push_back(located(dataFile, row.line, shownName(row.path) + " exists already and is not replaced"));
    else if (result.code != VL_OK)
        problems.push_back(located(dataFile, row.line, creationProblem(shownName(row.path), result.code)));
    return problems;
}

const char *statusName(RowOutcome::Status status)
{
    switch (status) {
    case RowOutcome::Status::Issued:
        return "issued";
    case RowOutcome::Status::Failed:
        return "failed";
    case RowOutcome::Status::Checked:
        return "checked";
    case RowOutcome::Status::NotTried:
        break;
    }
    return "not tried";
}

// One object per row, in the table's order: {"line", "file", "status", "error"}.
std::string outcomesJson(const std::vector<RowOutcome> &outcomes)
{
    std::string text = "[";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const RowOutcome &row = outcomes[i];
        text += std::string(i ? ",\n  " : "\n  ") + "{\"line\": " + std::to_string(row.line) +
                ", \"file\": " + (row.path.empty() ? "null" : jsonString(row.path)) + ", \"status\": \"" +
                statusName(row.status) + "\", \"error\": " + (row.error.empty() ? "null" : jsonString(row.error)) + "}";
    }
    return text + (outcomes.empty() ? "" : "\n") + "]\n";
}

} // namespace

namespace {

// One run of issue, phase by phase: the input read and every row checked, then the licenses
// created batch by batch, then the outcome reported.
class IssueRun {
public:
    explicit IssueRun(const IssueOptions &command) : m_command(command) {}

    // The template, the table and the output folder; false, with the problems said, when any is
    // unusable, before anything is written.
    bool readInput();
    // Every row checked before anything is written, so the problems of the input come at once.
    void planRows();
    int reportDryRun();
    // The password (unless a column gives each file its own) and the issuer key; false when one
    // could not be had.
    bool readSecrets();
    // The files, made by jobs threads until the rows run out or a stop is asked for.
    void createRows();
    int report();

private:
    // What one thread does: a row at a time, each batch of new names made durable together.
    void work();
    // Makes the names of unsynced durable; only then do their rows count as issued. A failed sync
    // removes their files.
    void syncBatch(std::vector<std::size_t> &unsynced);
    void rowFailed(std::size_t row, const NewLicenseResult &result);
    const char *passwordOf(const IssueRow &row) const
    {
        return m_columns.password >= 0 ? m_passwords.data() + row.passwordAt : m_password.c_str();
    }

    const IssueOptions &m_command;
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    LicenseChanges m_template;
    // The table may hold passwords: it is read into guarded memory, and its cells wipe theirs.
    SecretBuffer m_csv{0};
    CsvRecords m_records;
    Columns m_columns;
    SecretBuffer m_passwords{0};
    std::vector<IssueRow> m_rows;
    std::vector<RowOutcome> m_outcomes;
    std::vector<std::size_t> m_outcomeOfRow; // per row to make, its place in m_outcomes
    int m_failed = 0;
    SecretBuffer m_password;
    SigningKey m_key;
    std::unique_ptr<LicenseIssuer> m_issuer;
    std::unique_ptr<ProgressMeter> m_meter;
    std::atomic<std::size_t> m_next{0};
};

bool IssueRun::readInput()
{
    if (!readTemplate(m_command, m_template))
        return false;
    std::string error;
    if (!readWholeFile(m_command.dataFile, m_csv, error, kTableLimit)) {
        say(escapedName(m_command.dataFile) + ": " + error);
        return false;
    }
    auto parsed = readCsv(m_csv.view());
    if (const auto *bad = std::get_if<CsvError>(&parsed)) {
        say(located(m_command.dataFile, bad->line, bad->message));
        return false;
    }
    m_records = std::move(std::get<CsvRecords>(parsed));
    if (m_records.empty()) {
        say(m_command.dataFile + ": no header row");
        return false;
    }
    if (!readColumns(m_command, m_records[0], m_columns))
        return false;
    struct stat folder;
    if (stat(m_command.outFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        say(escapedName(m_command.outFolder) + ": no such folder");
        return false;
    }
    return true;
}

void IssueRun::planRows()
{
    m_passwords = SecretBuffer(m_columns.password >= 0 ? m_csv.size() + m_records.size() : 0);
    std::map<std::string, int> lineOfPath;
    for (std::size_t i = 1; i < m_records.size(); ++i) {
        IssueRow row = readRow(m_command, m_columns, m_template, m_records[i], m_passwords);
        struct stat existing;
        if (row.problems.empty() && lstat(row.path.c_str(), &existing) == 0)
            row.problems.push_back(
                located(m_command.dataFile, row.line, shownName(row.path) + " exists already and is not replaced"));
        if (row.problems.empty()) {
            if (const auto [at, fresh] = lineOfPath.emplace(row.path, row.line); !fresh)
                row.problems.push_back(
                    located(m_command.dataFile, row.line,
                            shownName(row.path) + " is also the file of line " + std::to_string(at->second)));
        }
        for (const auto &p : row.problems)
            say(p);
        RowOutcome &outcome = m_outcomes.emplace_back();
        outcome.line = row.line;
        outcome.path = row.path;
        if (row.problems.empty()) {
            outcome.status = m_command.dryRun ? RowOutcome::Status::Checked : RowOutcome::Status::NotTried;
            m_outcomeOfRow.push_back(m_outcomes.size() - 1);
            m_rows.push_back(std::move(row));
        } else {
            outcome.status = RowOutcome::Status::Failed;
            outcome.error = row.problems.front();
            ++m_failed;
        }
    }
}

int IssueRun::reportDryRun()
{
    // The passphrase is not read, but a key file that is not there would fail the real run.
    if (const auto problem = SigningKey::checkKeyFile(m_command.signing); !problem.empty()) {
        say(problem);
        return 1;
    }
    if (m_command.json)
        std::fputs(outcomesJson(m_outcomes).c_str(), stdout);
    else if (!m_command.quiet)
        std::printf("dry run: %d of %d rows would be issued, %d failed; nothing was written\n",
                    static_cast<int>(m_rows.size()), static_cast<int>(m_records.size() - 1), m_failed);
    return m_failed == 0 ? 0 : 1;
}

bool IssueRun::readSecrets()
{
    // Read even when no row is left to make: on one stream the passphrase's line follows the
    // password's, and would otherwise be taken for it.
    SecretInput input(m_command.password.source, "password");
    if (m_columns.password < 0) {
        if (const auto problem = readNewPassword(input, m_password); !problem.empty()) {
            say(problem);
            return false;
        }
    }
    // One key for every file: its passphrase is read and its key derived once.
    if (const auto problem = m_key.readPassphrase(m_command.signing); !problem.empty()) {
        say(problem);
        return false;
    }
    m_issuer = std::make_unique<LicenseIssuer>(m_command.kdf.strength, &m_key);
    if (m_command.signing.requested()) {
        // The issuer key's derivation runs beside the first license's, on another core, rather
        // than adding its time to the run's.
        std::string keyProblem;
        std::thread opener([&] { keyProblem = m_key.openWithPassphrase(m_command.signing); });
        if (!m_rows.empty())
            m_issuer->prepare(m_rows[0].path, passwordOf(m_rows[0]));
        opener.join();
        if (!keyProblem.empty()) {
            say(keyProblem);
            return false;
        }
    }
    return true;
}

void IssueRun::rowFailed(std::size_t row, const NewLicenseResult &result)
{
    RowOutcome &outcome = m_outcomes[m_outcomeOfRow[row]]; // each row's own, written by one worker
    const std::vector<std::string> problems = failureProblems(m_rows[row], result, m_command.dataFile);
    std::string text;
    for (const auto &problem : problems)
        text += (text.empty() ? "" : "\n") + std::string("vestlock: ") + problem;
    outcome.status = RowOutcome::Status::Failed;
    outcome.error = problems.empty() ? std::string() : problems.front();
    m_meter->message(text);
    m_meter->failed();
}

void IssueRun::syncBatch(std::vector<std::size_t> &unsynced)
{
    if (unsynced.empty())
        return;
    NewLicenseResult synced;
    synced.code = syncFolder(m_command.outFolder).code;
    for (const std::size_t i : unsynced) {
        if (synced.ok()) {
            m_outcomes[m_outcomeOfRow[i]].status = RowOutcome::Status::Issued;
            m_meter->issued();
        } else {
            // A name that may not survive a crash is not a license issued: the file goes, so that
            // the row fails cleanly and a later run makes it again.
            ::unlink(m_rows[i].path.c_str());
            rowFailed(i, synced);
        }
    }
    unsynced.clear();
}

void IssueRun::work()
{
    // Licenses are committed without the folder's sync, and one sync then makes a batch of names
    // durable: a folder sync per license would cost as much as the rest of its save.
    std::vector<std::size_t> unsynced;
    auto oldestUnsynced = std::chrono::steady_clock::now();
    for (std::size_t i = m_next++; i < m_rows.size() && !stopRequested; i = m_next++) {
        const IssueRow &row = m_rows[i];
        const NewLicenseResult result = m_issuer->create(row.path, passwordOf(row), row.changes, FolderSync::ByCaller);
        if (!result.ok()) {
            rowFailed(i, result);
            continue;
        }
        if (unsynced.empty())
            oldestUnsynced = std::chrono::steady_clock::now();
        unsynced.push_back(i);
        if (unsynced.size() == kRowsPerFolderSync ||
            std::chrono::steady_clock::now() - oldestUnsynced >= kLongestUnsynced)
            syncBatch(unsynced);
    }
    syncBatch(unsynced);
}

void IssueRun::createRows()
{
    // What a killed run left here goes before this run adds its own drafts.
    removeIssuingLeftovers(m_command.outFolder);
    int jobs = m_command.jobs > 0 ? m_command.jobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::max(1, std::min(jobs, static_cast<int>(m_rows.size())));
    m_meter = std::make_unique<ProgressMeter>(stderr, static_cast<int>(m_rows.size()),
                                              !m_command.quiet && isatty(STDERR_FILENO) == 1);
    stopOnSignals();
    std::vector<std::thread> workers;
    for (int j = 1; j < jobs; ++j)
        workers.emplace_back([this] { work(); });
    work();
    for (auto &worker : workers)
        worker.join();
    m_meter->finish();
    m_password.clear();
    m_passwords.clear();
}

int IssueRun::report()
{
    // A row is issued, failed, or was not tried when a stop came.
    const int notTried = static_cast<int>(m_rows.size()) - m_meter->issuedCount() - m_meter->failedCount();
    const int failed = m_failed + m_meter->failedCount();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    if (m_command.json) {
        std::fputs(outcomesJson(m_outcomes).c_str(), stdout);
    } else if (!m_command.quiet) {
        std::printf("issued %d of %d licenses, %d failed, in %.1f s", m_meter->issuedCount(),
                    static_cast<int>(m_records.size() - 1), failed, seconds);
        if (notTried > 0)
            std::printf("; interrupted, %d not tried", notTried);
        std::printf("\n");
    }
    std::fflush(stdout);
    return failed == 0 && notTried == 0 ? 0 : 1;
}

} // namespace

int runIssue(const IssueOptions &command)
{
    protectSecrets();
    IssueRun run(command);
    if (!run.readInput())
        return 1;
    run.planRows();
    if (command.dryRun)
        return run.reportDryRun();
    if (!run.readSecrets())
        return 1;
    run.createRows();
    return run.report();
}
