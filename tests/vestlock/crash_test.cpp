// A writer process commits transactions and changes the password in a loop and is killed with
// SIGKILL at a random moment, again and again. After each kill the file opens with exactly one of
// the two passwords, holds every change of one transaction and none of the next, and has lost
// nothing the writer was told was saved; at most the killed save's temp file is left beside it.
// A second run does the same with the issuer key attached: every save signs, and after each kill
// the file verifies, whichever version it holds. The same for a writer that issues new licenses,
// each in one save: every file under its name is whole, first with unnamed temp files, then with
// named ones as on a file system that has no unnamed files.
// VESTLOCK_CRASH_SEED=<n> replays the same kill times.
#include "save_faults.h"
#include "signing_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kKills = 200;
const char *const kPasswords[2] = {"first password", "second password"};

// What the writer reports after each call that returned VL_OK.
struct Acknowledged {
    int32_t generation;
    int32_t password; // index into kPasswords
};

std::string generationText(int32_t generation)
{
    return "generation " + std::to_string(generation);
}

// Sets every variable to say generation.
int32_t setGeneration(int32_t handle, int32_t generation)
{
    int32_t result = VL_OK;
    const std::string text = generationText(generation);
    for (int32_t variable = 1; variable <= VL_CHAR_VARIABLES && result == VL_OK; ++variable)
        result = vl_setvarchar(handle, variable, text.c_str());
    for (int32_t variable = 1; variable <= VL_NUM_VARIABLES && result == VL_OK; ++variable) {
        if (variable != VL_NUM_COMPUTER_COUNT)
            result = vl_setvarnum(handle, variable, generation);
    }
    for (int32_t variable = 1; variable <= VL_DATE_VARIABLES && result == VL_OK; ++variable)
        result = vl_setvardate(handle, variable, generation, generation, generation);
    return result;
}

// One transaction: every variable and the ID list say generation, nothing of the one before.
int32_t commitGeneration(int32_t handle, int32_t generation)
{
    int32_t result = vl_begin(handle);
    if (result == VL_OK)
        result = setGeneration(handle, generation);
    if (result == VL_OK)
        result = vl_copydelete(handle, generation - 1);
    if (result == VL_OK)
        result = vl_copyadd(handle, VL_COPY_APPEND, generation);
    return result == VL_OK ? vl_commit(handle) : result;
}

// The values a file holds when generation was its last commit.
LicenseValues valuesOf(int32_t generation)
{
    LicenseValues values;
    values.chars.fill(generationText(generation));
    values.nums.fill(generation);
    values.nums[VL_NUM_COMPUTER_COUNT - 1] = 1;
    values.dates.fill({generation, generation, generation});
    values.ids = {generation};
    return values;
}

// The writer: opens the file with whichever password it has now (and the issuer key, when it has
// one), then commits the next generation or changes the password, reporting each success on the
// pipe, until it is killed.
[[noreturn]] void runWriter(const std::string &path, const std::string &keyPath, int reportFd, uint32_t seed)
{
    std::mt19937 random(seed);
    int32_t handle = 0;
    int32_t password = 0;
    for (; password < 2; ++password) {
        if (vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, kPasswords[password], &handle) == VL_OK)
            break;
    }
    if (password == 2)
        ::_exit(3);
    int32_t key = 0;
    if (!keyPath.empty() &&
        (vl_keyopen(keyPath.c_str(), kKeyPassphrase, &key) != VL_OK || vl_keyattach(handle, key) != VL_OK))
        ::_exit(8);
    int32_t generation = 0;
    if (vl_getvarnum(handle, 1, &generation) != VL_OK)
        ::_exit(4);
    for (;;) {
        const Acknowledged done{generation, password};
        if (::write(reportFd, &done, sizeof done) != static_cast<ssize_t>(sizeof done))
            ::_exit(5);
        if (random() % 3 == 0) {
            if (vl_lfrekey(handle, kPasswords[1 - password], VL_KDF_MIN) != VL_OK)
                ::_exit(6);
            password = 1 - password;
        } else {
            if (commitGeneration(handle, generation + 1) != VL_OK)
                ::_exit(7);
            ++generation;
        }
    }
}

// The parent's end of the writer's reports.
class ReportReader {
public:
    explicit ReportReader(int fd) : fd_(fd) {}

    // Waits up to 10 s for the next report; false when the writer ended or stayed silent.
    bool next()
    {
        pollfd readable{fd_, POLLIN, 0};
        Acknowledged report;
        if (::poll(&readable, 1, 10'000) != 1 ||
            ::read(fd_, &report, sizeof report) != static_cast<ssize_t>(sizeof report))
            return false;
        took_ = std::chrono::steady_clock::now() - at_;
        at_ = std::chrono::steady_clock::now();
        last_ = report;
        ++count_;
        return true;
    }

    // Takes the reports the killed writer made after the last next().
    void drain()
    {
        Acknowledged report;
        while (::read(fd_, &report, sizeof report) == static_cast<ssize_t>(sizeof report)) {
            last_ = report;
            ++count_;
        }
    }

    const Acknowledged &last() const { return last_; }
    int count() const { return count_; }
    // Time between the last two reports: what one call took.
    std::chrono::steady_clock::duration lastCallTook() const { return took_; }

private:
    int fd_;
    Acknowledged last_{-1, -1};
    int count_ = 0;
    std::chrono::steady_clock::time_point at_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration took_{};
};

uint32_t crashSeed()
{
    if (const char *given = std::getenv("VESTLOCK_CRASH_SEED"))
        return static_cast<uint32_t>(std::strtoul(given, nullptr, 10));
    return std::random_device{}();
}

// What a writer killed at a random moment had reported.
struct KilledWriter {
    Acknowledged last{-1, -1}; // its last report
    int reports = 0;           // how many it made, the first for having started
};

// Runs write(reportFd) in a child process, lets it report one to three calls and kills it at a
// random moment of the next one: anywhere from its start to half again as long as the call before
// it took. A writer that stopped by itself or stayed silent fails the test.
void killAtRandomMoment(std::mt19937 &random, const std::function<void(int reportFd)> &write, KilledWriter &killed)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        ::close(report[0]);
        write(report[1]);
        ::_exit(9);
    }
    ::close(report[1]);
    ReportReader reports(report[0]);
    const int callsBefore = std::uniform_int_distribution<int>(1, 3)(random);
    bool running = reports.next(); // the writer has started
    for (int call = 0; call < callsBefore && running; ++call)
        running = reports.next();
    const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(reports.lastCallTook()) * 3 / 2;
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<int64_t>(0, std::max<int64_t>(longest.count(), 1))(random)));
    ::kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    reports.drain();
    ::close(report[0]);
    ASSERT_TRUE(running) << "the writer stopped reporting";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer stopped by itself with status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    killed = {reports.last(), reports.count()};
}

// Kills the writer kKills times; with keyPath, the writer signs with that key and every file
// left verifies against publicKey.
void killWriterAgainAndAgain(const std::string &keyPath = {}, const std::string &publicKey = {})
{
    const uint32_t seed = crashSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VESTLOCK_CRASH_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    TempFolder folder;
    const std::string path = createLicense(folder, "test.lf", kPasswords[0]);
    {
        OpenHandle handle(path, kPasswords[0]);
        std::unique_ptr<OpenKey> key;
        if (!keyPath.empty()) {
            key = std::make_unique<OpenKey>(keyPath);
            ASSERT_EQ(vl_keyattach(handle, *key), VL_OK);
        }
        ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, -1), VL_OK); // what generation 0 deletes
        ASSERT_EQ(commitGeneration(handle, 0), VL_OK);
    }

    Acknowledged known{0, 0};
    int commitsCaughtInFlight = 0;
    int rekeysCaughtInFlight = 0;
    int calls = 0;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        const uint32_t writerSeed = static_cast<uint32_t>(random());
        KilledWriter killed;
        ASSERT_NO_FATAL_FAILURE(killAtRandomMoment(
            random, [&](int reportFd) { runWriter(path, keyPath, reportFd, writerSeed); }, killed));
        const Acknowledged acknowledged = killed.last;
        calls += killed.reports - 1;
        // The writer starts from what the file held, which is at least what was acknowledged before.
        ASSERT_GE(acknowledged.generation, known.generation);

        const int32_t opened[2] = {openResult(path, kPasswords[0]), openResult(path, kPasswords[1])};
        const int password = opened[0] == VL_OK ? 0 : 1;
        ASSERT_EQ(opened[password], VL_OK) << "neither password opens the file";
        ASSERT_EQ(opened[1 - password], VL_ERR_PASSWORD) << "both passwords open the file";
        const LicenseValues onDisk = readFileValues(path, kPasswords[password]);
        const int32_t generation = onDisk.nums[0];
        ASSERT_EQ(onDisk, valuesOf(generation)) << "the file holds part of a transaction";
        if (!keyPath.empty()) {
            ASSERT_EQ(verifyFile(path, publicKey, kPasswords[password]), VL_OK) << "a broken signature";
        }

        // One call was in flight at most: a commit that reached the disk, or a rekey that did.
        const bool commitLanded = generation == acknowledged.generation + 1;
        const bool rekeyLanded = password != acknowledged.password;
        ASSERT_TRUE(generation == acknowledged.generation || commitLanded)
            << "file at generation " << generation << ", writer acknowledged " << acknowledged.generation;
        ASSERT_FALSE(commitLanded && rekeyLanded);
        commitsCaughtInFlight += commitLanded;
        rekeysCaughtInFlight += rekeyLanded;
        known = {generation, password};
        // Each writer saved at least once, which removes the temp files of the writers killed
        // before it; only the last killed save's may be left.
        EXPECT_LE(folder.entries().size(), 2u);
    }
    std::printf("%d kills, %d calls acknowledged (%d commits); the kill came after the rename but before the "
                "caller heard of it for %d commits and %d rekeys; %zu temp file left by the last\n",
                kKills, calls, known.generation, commitsCaughtInFlight, rekeysCaughtInFlight,
                folder.entries().size() - 1);
}

TEST(Crash, KilledWriterLeavesOneWholeTransactionUnderExactlyOnePassword)
{
    killWriterAgainAndAgain();
}

TEST(Crash, KilledSigningWriterLeavesAFileThatVerifies)
{
    TempFolder keys;
    const std::string keyPath = keys.file("issuer.key");
    const std::string publicKey = createKey(keyPath);
    killWriterAgainAndAgain(keyPath, publicKey);
}

// A new license holding generation, made in one save: its own key, or the source's; synced with
// its folder, or with the folder's sync left out (a killed process loses no name either way).
int32_t issueGeneration(int32_t source, const std::string &path, int32_t generation)
{
    int32_t handle = 0;
    int32_t result = generation % 2 == 0 ? vl_lfnewfrom(source, path.c_str(), &handle)
                                         : vl_lfnew(path.c_str(), kPasswords[0], VL_KDF_MIN, &handle);
    if (result == VL_OK)
        result = vl_begin(handle);
    if (result == VL_OK)
        result = setGeneration(handle, generation);
    if (result == VL_OK)
        result = vl_copyadd(handle, VL_COPY_APPEND, generation);
    if (result == VL_OK)
        result = generation % 4 < 2 ? vl_commit(handle) : vl_commitnosync(handle);
    vl_lfclose(handle);
    return result;
}

std::string issuedName(int32_t generation)
{
    return "license" + std::to_string(generation) + ".lf";
}

// The generation a name of issuedName's stands for, or -1.
int32_t generationOf(const std::string &name)
{
    if (!name.starts_with("license") || !name.ends_with(".lf"))
        return -1;
    int32_t generation = -1;
    const char *digits = name.data() + 7;
    const auto parsed = std::from_chars(digits, name.data() + name.size() - 3, generation);
    return parsed.ec == std::errc() && parsed.ptr == name.data() + name.size() - 3 ? generation : -1;
}

// The issuing writer: licenses from generation first on, reporting each one made, until killed;
// without unnamed, as on a file system that has no unnamed temp files.
[[noreturn]] void runIssuer(const std::string &folder, int reportFd, int32_t first, bool unnamed)
{
    if (!unnamed)
        refuseUnnamedFilesForGood();
    int32_t source = 0;
    if (vl_lfopen((folder + "/source.lf").c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, kPasswords[0], &source) !=
        VL_OK)
        ::_exit(3);
    for (int32_t generation = first;; ++generation) {
        const Acknowledged done{generation - 1, 0};
        if (::write(reportFd, &done, sizeof done) != static_cast<ssize_t>(sizeof done))
            ::_exit(5);
        if (issueGeneration(source, folder + "/" + issuedName(generation), generation) != VL_OK)
            ::_exit(7);
    }
}

TEST(Crash, KilledIssuerLeavesEachLicenseWholeOrAbsent)
{
    const uint32_t seed = crashSeed();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with VESTLOCK_CRASH_SEED=" + std::to_string(seed) + ")");
    std::mt19937 random(seed);
    TempFolder folder;
    createLicense(folder, "source.lf", kPasswords[0]);

    int32_t next = 1;
    int caughtInFlight = 0;
    int leftovers = 0;
    int leftoversOfUnnamed = 0;
    // kKills with unnamed temp files, then half as many with named ones.
    const int rounds = kKills + kKills / 2;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        const bool unnamed = round < kKills;
        KilledWriter killed;
        ASSERT_NO_FATAL_FAILURE(killAtRandomMoment(
            random, [&](int reportFd) { runIssuer(folder.path(), reportFd, next, unnamed); }, killed));
        const int32_t acknowledged = killed.last.generation;

        // Every license under its name is whole; every acknowledged one is there; besides them at
        // most the killed create's temp file.
        int32_t highest = 0;
        int others = 0;
        for (const std::string &name : folder.entries()) {
            const int32_t generation = generationOf(name);
            if (generation < 0) {
                others += name != "source.lf";
                continue;
            }
            highest = std::max(highest, generation);
            // Those of earlier rounds were checked then, and nothing writes them since.
            if (generation >= next) {
                ASSERT_EQ(readFileValues(folder.file(name), kPasswords[0]), valuesOf(generation)) << name;
            }
        }
        for (int32_t generation = next; generation <= acknowledged; ++generation)
            ASSERT_EQ(openResult(folder.file(issuedName(generation)), kPasswords[0]), VL_OK) << generation;
        ASSERT_EQ(folder.entries().size() - others, static_cast<size_t>(highest + 1)) << "a license went missing";
        ASSERT_TRUE(highest == acknowledged || highest == acknowledged + 1)
            << "licenses up to " << highest << ", writer acknowledged " << acknowledged;
        ASSERT_LE(others, 1);
        caughtInFlight += highest == acknowledged + 1;
        leftovers += others;
        leftoversOfUnnamed += unnamed ? others : 0;
        next = highest + 1;
    }
    // An unnamed temp file never shows; a named one only until the next create.
    EXPECT_EQ(leftoversOfUnnamed, 0);
    std::printf("%d kills, %d licenses issued; the kill came after the link but before the caller heard of it "
                "%d times, and left a named temp file %d times in the last third (each removed by the next "
                "create)\n",
                rounds, next - 1, caughtInFlight, leftovers);
}

} // namespace
