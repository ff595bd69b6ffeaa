// The vestlock tool's issuing commands, run as an issuer runs them (the built tool as a process),
// each goal beside its baseline in one run:
//  - apply of all 69 fields to an existing file beside one "vestlock set" of one field, both at the
//    default key strength: goal <= 1.3x (one key derivation and one save either way);
//  - issue of 64 licenses at the default strength with --jobs = cores beside 64 bare key
//    derivations spread over as many threads: goal <= 1.15x;
//  - the same issue with --sign (an issuer key of the default strength) beside it unsigned, for 64
//    and for 2,000 licenses with one password, and for 64 licenses with a password each: goal
//    <= 1.05x;
//  - issue --sign of 2,000 licenses with one password beside the same issue unsigned followed by one
//    vl_keyopen of the issuer key: what signing adds beyond opening the key once, goal <= 1.05x;
//  - issue of 2,000 licenses at the weakest strength beside 2,000 raw durable creates of files of the
//    same size over as many threads: licenses per second, goal >= 0.7x the raw rate;
//  - issue of 2,000 licenses with one password at the default strength beside one bare key
//    derivation plus the 2,000 raw durable creates: goal <= 1.3x (one derivation for them all);
//  - for the two above, 2,000 bare crash-safe creates as the library makes them (an unnamed file
//    written and synced, linked to its name, the folder synced), which bound what issue can reach;
//  - the tool's peak memory for issue with --jobs 1, 2 and 4 (each derivation takes 64 MiB).
// Compare medians of interleaved repetitions:
//   issue_bench --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true
#include "bench_support.h"

#include <vestlock.h>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;

const char *const tool = VESTLOCK_TOOL;
const char *const password = "tulipcab";

using bench::check;

const fs::path &folder()
{
    return bench::scratchFolder("issue_bench");
}

int cores()
{
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

struct Run {
    int status;
    long peakRssKiB;   // 0 unless measured
    double cpuSeconds; // the tool's user and system time, steadier than the wall clock on a busy machine
};

// GNU time, which reports the peak memory of the tool alone: a child's own figure from wait4 would
// also count the memory of this process, which the child shares until it runs the tool.
const char *const gnuTime = "/usr/bin/time";

const char *const keyPassphrase = "issuer key passphrase";

// An issuer key file of the default strength, made once.
const std::string &issuerKey()
{
    static const std::string path = [] {
        const std::string file = (folder() / "issuer.key").string();
        const std::string command = std::string("printf '%s\\n' '") + keyPassphrase + "' | " + tool + " key create " +
                                    file + " --passphrase-stdin >/dev/null";
        check(std::system(command.c_str()) == 0, "vestlock key create failed");
        return file;
    }();
    return path;
}

// Runs the tool with input on standard input and its output discarded; with measure, under GNU time.
// The password comes first on standard input unless the table holds the passwords.
Run runTool(std::vector<std::string> args, const std::string &input, bool measure = false, bool passwordOnInput = true)
{
    const std::string report = (folder() / "peak_rss").string();
    args.insert(args.begin(), tool);
    if (passwordOnInput)
        args.push_back("--password-stdin");
    if (measure)
        args.insert(args.begin(), {gnuTime, "-f", "%M", "-o", report});
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2];
    check(pipe(in) == 0, "pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    check(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0, "spawn");
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    check(write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size()), "write input");
    close(in[1]);
    int status = 0;
    struct rusage usage {};
    check(wait4(pid, &status, 0, &usage) == pid, "wait");
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    long peak = 0;
    if (measure)
        std::ifstream(report) >> peak;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, peak, cpu};
}

void runOk(const std::vector<std::string> &args, const std::string &input)
{
    check(runTool(args, input).status == 0, "vestlock " + args[0] + " failed");
}

std::string line(const std::string &text)
{
    return std::string(password) + "\n" + text;
}

// Every field the window shows, each with a value of its kind.
std::string allFieldsJson()
{
    std::string json = "{\"char\": [";
    for (int i = 1; i <= 33; ++i)
        json += (i > 1 ? ", " : "") + std::string("\"Sample text of variable ") + std::to_string(i) + "\"";
    json += "], \"num\": [";
    for (int i = 1; i <= 29; ++i)
        json += (i > 1 ? ", " : "") + (i == 8 ? std::string("null") : std::to_string(i * 1000 + 7));
    json += "], \"date\": [";
    for (int i = 1; i <= 9; ++i) // date.4 is "Last Used Time"
        json +=
            (i > 1 ? ", " : "") + (i == 4 ? std::string("\"12:30:00\"") : "\"12/31/" + std::to_string(2020 + i) + "\"");
    return json + "]}";
}

const std::string &existingLicense()
{
    static const std::string path = [] {
        const std::string file = (folder() / "existing.lf").string();
        runOk({"create", file}, line(""));
        return file;
    }();
    return path;
}

void BM_SetOneField(benchmark::State &state)
{
    const std::string &file = existingLicense();
    int i = 0;
    for (auto _ : state)
        runOk({"set", file, "Company Name", "ACME " + std::to_string(i++)}, line(""));
}

void BM_ApplyAllFields(benchmark::State &state)
{
    const std::string &file = existingLicense();
    const std::string changes = line(allFieldsJson());
    for (auto _ : state)
        runOk({"apply", file}, changes);
    state.counters["fields"] = 69;
}

// A table of rows licenses, named c0 .. c<rows-1>, with the template below; with ownPasswords, a
// column "secret" gives each its own password.
void writeTable(const fs::path &csv, const fs::path &templ, int rows, bool ownPasswords)
{
    std::ofstream out(csv);
    out << "file,Company Name,User Name,Number of Allowed Users,Soft Expiration Date,ids"
        << (ownPasswords ? ",secret\n" : "\n");
    for (int i = 0; i < rows; ++i) {
        out << "c" << i << ",\"Customer " << i << ", Inc.\",User " << i << "," << (i % 50 + 1) << ",12/31/2030,"
            << 4000 + i << ";" << 9000 + i;
        if (ownPasswords)
            out << ",password of customer " << i;
        out << "\n";
    }
    std::ofstream(templ) << "{\"Expiration Type\": \"annual\", \"Relaywise Visit URL\": \"https://example.com/buy\"}";
}

// Each iteration runs the tool's issue and then, timed with it, after.
void issueRows(benchmark::State &state, int rows, const char *kdf, int jobs, bool measure = false, bool sign = false,
               bool ownPasswords = false, const std::function<void()> &after = {})
{
    if (measure && access(gnuTime, X_OK) != 0) {
        state.SkipWithError("GNU time (/usr/bin/time) is needed to measure the tool's memory");
        return;
    }
    const fs::path csv = folder() / ("rows" + std::to_string(rows) + ".csv");
    const fs::path templ = folder() / "template.json";
    writeTable(csv, templ, rows, ownPasswords);
    const fs::path out = folder() / "out";
    long peak = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directory(out);
        state.ResumeTiming();
        std::vector<std::string> args{"issue", "--template", templ.string(), "--data", csv.string()};
        args.insert(args.end(), {"--out", out.string(), "--kdf", kdf, "--jobs", std::to_string(jobs)});
        if (sign)
            args.insert(args.end(), {"--sign", issuerKey(), "--passphrase-stdin"});
        if (ownPasswords)
            args.insert(args.end(), {"--password-column", "secret"});
        const std::string passphrase = sign ? std::string(keyPassphrase) + "\n" : "";
        const Run run = runTool(args, ownPasswords ? passphrase : line(passphrase), measure, !ownPasswords);
        check(run.status == 0, "vestlock issue failed");
        if (after)
            after();
        peak = std::max(peak, run.peakRssKiB);
        cpu += run.cpuSeconds;
    }
    state.counters["tool_cpu_s"] = cpu / static_cast<double>(state.iterations());
    state.counters["licenses/s"] = benchmark::Counter(
        static_cast<double>(rows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    if (measure)
        state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
    state.counters["jobs"] = jobs;
}

void BM_Issue64Default(benchmark::State &state)
{
    issueRows(state, 64, "interactive", cores());
}

// The same 64 licenses, each signed with an issuer key of the default strength: one more key
// derivation for the key and a signature per license.
void BM_Issue64DefaultSigned(benchmark::State &state)
{
    issuerKey();
    issueRows(state, 64, "interactive", cores(), false, true);
}

// 64 licenses that each have their own password, as an issuer who gives every customer one: a key
// derivation per license, unsigned and signed.
void BM_Issue64OwnPasswords(benchmark::State &state)
{
    issueRows(state, 64, "interactive", cores(), false, false, true);
}

void BM_Issue64OwnPasswordsSigned(benchmark::State &state)
{
    issuerKey();
    issueRows(state, 64, "interactive", cores(), false, true, true);
}

// 64 bare Argon2id derivations with the library's default limits, spread over the same threads.
void BM_Bare64Derivations(benchmark::State &state)
{
    check(sodium_init() >= 0, "sodium_init");
    const int threads = cores();
    for (auto _ : state) {
        std::atomic<int> next{0};
        const auto work = [&] {
            unsigned char key[32];
            while (next++ < 64)
                bench::deriveInteractiveKey(password, key, sizeof key);
        };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back(work);
        for (auto &t : pool)
            t.join();
    }
    state.counters["jobs"] = threads;
}

void BM_Issue2000Weakest(benchmark::State &state)
{
    issueRows(state, 2000, "min", cores());
}

// Makes the 2,000 files c0.lf .. c1999.lf in out, create(folder, name) each, over as many threads
// as the tool's jobs.
void createOnThreads(const fs::path &out, const std::function<void(int folder, const std::string &name)> &create)
{
    std::atomic<int> next{0};
    const auto work = [&] {
        const int dir = open(out.c_str(), O_RDONLY | O_DIRECTORY);
        for (int i = next++; i < 2000; i = next++)
            create(dir, "c" + std::to_string(i) + ".lf");
        close(dir);
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < cores(); ++t)
        pool.emplace_back(work);
    for (auto &t : pool)
        t.join();
}

// 2,000 files of a license file's size, each created, written, fsynced and its folder fsynced, as
// the durable part of issuing one, over the same number of threads; with deriveFirst, one bare key
// derivation at the default strength before them.
void raw2000DurableCreates(benchmark::State &state, bool deriveFirst)
{
    check(sodium_init() >= 0, "sodium_init");
    const fs::path out = folder() / "raw";
    const std::string &sample = existingLicense();
    const auto size = fs::file_size(sample);
    const std::vector<char> bytes(size, 'x');
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directory(out);
        state.ResumeTiming();
        if (deriveFirst) {
            unsigned char key[32];
            bench::deriveInteractiveKey(password, key, sizeof key);
        }
        createOnThreads(out, [&](int dir, const std::string &name) {
            const int fd = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            check(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                      fsync(fd) == 0 && close(fd) == 0 && fsync(dir) == 0,
                  "raw create");
        });
    }
    state.counters["licenses/s"] =
        benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_Raw2000DurableCreates(benchmark::State &state)
{
    raw2000DurableCreates(state, false);
}

// 2,000 files of a license file's size made as the library makes a new file, so that a crash never
// leaves a part of one under its name: written to an unnamed file and synced, linked to the name,
// the folder synced; over the same number of threads.
void BM_Safe2000DurableCreates(benchmark::State &state)
{
    const fs::path out = folder() / "safe";
    const std::vector<char> bytes(fs::file_size(existingLicense()), 'x');
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directory(out);
        state.ResumeTiming();
        createOnThreads(out, [&](int dir, const std::string &name) {
            const int fd = openat(dir, ".", O_TMPFILE | O_WRONLY, 0600);
            const std::string unnamed = "/proc/self/fd/" + std::to_string(fd);
            check(fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                      fsync(fd) == 0 && linkat(AT_FDCWD, unnamed.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0 &&
                      close(fd) == 0 && fsync(dir) == 0,
                  "safe create");
        });
    }
    state.counters["licenses/s"] =
        benchmark::Counter(2000.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Issue2000DefaultOnePassword(benchmark::State &state)
{
    issueRows(state, 2000, "interactive", cores());
}

// The same 2,000 licenses signed: where the saves, not the one derivation, make most of the run.
void BM_Issue2000DefaultOnePasswordSigned(benchmark::State &state)
{
    issuerKey();
    issueRows(state, 2000, "interactive", cores(), false, true);
}

// The unsigned 2,000 and then one opening of the issuer key, as issue --sign opens it: all that
// --sign must do beyond its signatures.
void BM_Issue2000DefaultOnePasswordThenKeyOpen(benchmark::State &state)
{
    const std::string &key = issuerKey();
    double keyOpenSeconds = 0;
    issueRows(state, 2000, "interactive", cores(), false, false, false, [&] {
        const auto start = std::chrono::steady_clock::now();
        int32_t handle = 0;
        check(vl_keyopen(key.c_str(), keyPassphrase, &handle) == VL_OK, "vl_keyopen");
        vl_keyclose(handle);
        keyOpenSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    });
    state.counters["key_open_ms"] = 1000 * keyOpenSeconds / static_cast<double>(state.iterations());
}

void BM_OneDerivationAndRaw2000DurableCreates(benchmark::State &state)
{
    raw2000DurableCreates(state, true);
}

// Peak memory of the tool issuing 8 licenses at the default strength with jobs at once.
void BM_IssueMemory(benchmark::State &state)
{
    issueRows(state, 8, "interactive", static_cast<int>(state.range(0)), true);
}

BENCHMARK(BM_SetOneField)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ApplyAllFields)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Issue64Default)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue64DefaultSigned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue64OwnPasswords)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue64OwnPasswordsSigned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Bare64Derivations)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue2000Weakest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Raw2000DurableCreates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Safe2000DurableCreates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue2000DefaultOnePassword)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue2000DefaultOnePasswordSigned)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Issue2000DefaultOnePasswordThenKeyOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_OneDerivationAndRaw2000DurableCreates)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_IssueMemory)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
