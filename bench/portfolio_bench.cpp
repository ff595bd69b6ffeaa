// The portfolio at the sizes an issuer reaches: a list with one filter and a lookup by computer ID
// among 10,000 and 100,000 licenses, beside a bare scan of the same table; opening and saving a
// portfolio of 10,000 licenses, beside sealing the same bytes alone; and a renewal of 1,000 signed
// licenses beside as many raw durable replaces of files of their size. fsync latency drifts with
// other disk traffic, so compare the renewal with its baseline in interleaved repetitions:
//   portfolio_bench --benchmark_filter='Renew|Raw1000' --benchmark_repetitions=5
//                   --benchmark_enable_random_interleaving=true
#include "bench_support.h"
#include "portfolio_bench_data.h"

#include "license_model/field_names.h"
#include "portfolio/portfolio_renew.h"
#include "portfolio/portfolio_scan.h"
#include "portfolio/portfolio_store.h"
#include "portfolio/renew_batch.h"
#include "portfolio/sealed_file_storage.h"

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sqlite3.h>
#include <vestlock.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr const char *kPassword = "portfolio bench password";

// A portfolio of count licenses, each with a company (one of 500), two expiration dates and three
// computer IDs, made once per size and kept for the run.
Portfolio &portfolioOf(int count)
{
    static std::map<int, std::unique_ptr<Portfolio>> made;
    auto &portfolio = made[count];
    if (portfolio)
        return *portfolio;
    const std::string path = (bench::scratchFolder("portfolio_bench") / ("p" + std::to_string(count))).string();
    portfolio = bench::makeBenchPortfolio(path, kPassword, count);
    return *portfolio;
}

void listQuery(benchmark::State &state, const LicenseQuery &query)
{
    Portfolio &portfolio = portfolioOf(static_cast<int>(state.range(0)));
    std::vector<LicenseRecord> records;
    for (auto _ : state) {
        bench::check(portfolio.licenses(query, records).ok(), "list");
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["matched"] = static_cast<double>(records.size());
}

void BM_ListExpiring30Days(benchmark::State &state)
{
    LicenseQuery query;
    query.expiringDays = 30;
    query.today = "2027-06-01";
    listQuery(state, query);
}

void BM_ListCompanyContains(benchmark::State &state)
{
    LicenseQuery query;
    query.contains = {{{FieldKind::Character, 1}, "customer 42 "}};
    listQuery(state, query);
}

void BM_LookupComputerId(benchmark::State &state)
{
    LicenseQuery query;
    query.computerId = 1000000 + static_cast<int32_t>(state.range(0)) / 2;
    listQuery(state, query);
}

// Baseline: the table read from end to end, no filter, nothing built from the rows.
void BM_BareTableScan(benchmark::State &state)
{
    Portfolio &portfolio = portfolioOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(portfolio.storage().connection(), "SELECT path, field_values FROM licenses", -1, &statement,
                           nullptr);
        int64_t rows = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            ++rows;
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(rows);
    }
}

void BM_OpenPortfolio(benchmark::State &state)
{
    Portfolio &portfolio = portfolioOf(static_cast<int>(state.range(0)));
    const std::string path = portfolio.storage().name();
    for (auto _ : state) {
        std::unique_ptr<SealedFileStorage> storage;
        bench::check(SealedFileStorage::open(path, kPassword, storage).ok(), "open");
        Portfolio opened(std::move(storage));
        bench::check(opened.prepareOpened().ok(), "prepare");
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // The process's peak resident size so far: the portfolios made and one opened copy.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_SavePortfolio(benchmark::State &state)
{
    Portfolio &portfolio = portfolioOf(static_cast<int>(state.range(0)));
    for (auto _ : state)
        bench::check(portfolio.save().ok(), "save");
}

// Baseline of the save: the database serialised and sealed in memory, no file written.
void BM_SealImageOnly(benchmark::State &state)
{
    Portfolio &portfolio = portfolioOf(static_cast<int>(state.range(0)));
    GuardedKey key;
    SealedHeader header = newSealedHeader(SealStrength::Minimum);
    for (auto _ : state) {
        sqlite3_int64 size = 0;
        unsigned char *image = sqlite3_serialize(portfolio.storage().connection(), "main", &size, 0);
        auto sealed = sealImage(header, key, image, static_cast<std::size_t>(size));
        sqlite3_free(image);
        benchmark::DoNotOptimize(sealed.data());
    }
}

// A folder of count license files made with one password at the minimum strength, copies of one
// (so of one key identity, as licenses issued together are), made once per size.
constexpr const char *kLicensePassword = "license bench password";

std::string licenseFolderOf(int count)
{
    static std::map<int, std::string> made;
    auto &folder = made[count];
    if (!folder.empty())
        return folder;
    setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
    folder = (bench::scratchFolder("portfolio_bench") / ("licenses" + std::to_string(count))).string();
    std::filesystem::create_directories(folder);
    const std::string first = folder + "/customer-0.lf";
    bench::check(vl_lfcreate(first.c_str(), kLicensePassword, VL_KDF_MIN) == VL_OK, "license");
    for (int i = 1; i < count; ++i)
        std::filesystem::copy_file(first, folder + "/customer-" + std::to_string(i) + ".lf");
    return folder;
}

// A new portfolio in memory watching the folder and knowing the password, not yet scanned.
std::unique_ptr<Portfolio> watchingPortfolio(const std::string &folder)
{
    static int made = 0;
    const std::string path = (bench::scratchFolder("portfolio_bench") / ("scan" + std::to_string(++made))).string();
    std::unique_ptr<SealedFileStorage> storage;
    bench::check(SealedFileStorage::create(path, kPassword, SealStrength::Minimum, storage).ok(), "create");
    auto portfolio = std::make_unique<Portfolio>(std::move(storage));
    bench::check(portfolio->prepareNew().ok(), "schema");
    bool changed = false;
    bench::check(portfolio->watch(folder, changed).ok(), "watch");
    bench::check(portfolio->addPassword(kLicensePassword, changed).ok(), "password");
    return portfolio;
}

void BM_FirstScan(benchmark::State &state)
{
    const std::string folder = licenseFolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto portfolio = watchingPortfolio(folder);
        state.ResumeTiming();
        ScanCounts counts;
        bench::check(scanPortfolio(*portfolio, {}, counts).ok(), "scan");
        state.counters["derivations"] = counts.derivations;
    }
}

// A portfolio that scanned count license files and was saved, made once per size: its records
// hold what real files hold, not rows made up.
std::string scannedPortfolioOf(int count)
{
    static std::map<int, std::string> made;
    auto &path = made[count];
    if (!path.empty())
        return path;
    auto portfolio = watchingPortfolio(licenseFolderOf(count));
    ScanCounts counts;
    bench::check(scanPortfolio(*portfolio, {}, counts).ok(), "scan");
    bench::check(portfolio->save().ok(), "save");
    path = portfolio->storage().name();
    return path;
}

// The resident size of the process now, in MB.
double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void BM_OpenScannedPortfolio(benchmark::State &state)
{
    const std::string path = scannedPortfolioOf(static_cast<int>(state.range(0)));
    double resident = 0;
    for (auto _ : state) {
        std::unique_ptr<SealedFileStorage> storage;
        bench::check(SealedFileStorage::open(path, kPassword, storage).ok(), "open");
        Portfolio opened(std::move(storage));
        bench::check(opened.prepareOpened().ok(), "prepare");
        resident = residentMb();
    }
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
    // With the opened portfolio held, and the process's peak so far (which the scans made).
    state.counters["rss_mb"] = resident;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_Rescan(benchmark::State &state)
{
    const std::string folder = licenseFolderOf(static_cast<int>(state.range(0)));
    auto portfolio = watchingPortfolio(folder);
    ScanCounts counts;
    bench::check(scanPortfolio(*portfolio, {}, counts).ok(), "scan");
    for (auto _ : state)
        bench::check(scanPortfolio(*portfolio, {}, counts).ok(), "rescan");
}

// Baselines of the scans: every file opened with the key derived once (the derivation itself
// apart), and the folder walked with a stat of each file.
void BM_RawOpenWithKey(benchmark::State &state)
{
    const std::string folder = licenseFolderOf(static_cast<int>(state.range(0)));
    int32_t first = 0;
    bench::check(vl_lfopen((folder + "/customer-0.lf").c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, kLicensePassword,
                           &first) == VL_OK,
                 "open");
    uint8_t key[VL_DERIVED_KEY_SIZE];
    bench::check(vl_lfcopykey(first, key, nullptr) == VL_OK, "key");
    vl_lfclose(first);
    for (auto _ : state) {
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            int32_t handle = 0;
            bench::check(vl_lfopenkey(entry.path().c_str(), key, &handle) == VL_OK, "open with the key");
            vl_lfclose(handle);
        }
    }
    sodium_memzero(key, sizeof key);
}

void BM_OneDerivation(benchmark::State &state)
{
    const std::string file = licenseFolderOf(10000) + "/customer-0.lf";
    for (auto _ : state) {
        int32_t handle = 0;
        bench::check(vl_lfopen(file.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, kLicensePassword, &handle) == VL_OK,
                     "open");
        vl_lfclose(handle);
    }
}

void BM_StatWalk(benchmark::State &state)
{
    const std::string folder = licenseFolderOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int64_t size = 0;
        for (const auto &entry : std::filesystem::directory_iterator(folder)) {
            struct stat info {};
            ::lstat(entry.path().c_str(), &info);
            size += info.st_size;
        }
        benchmark::DoNotOptimize(size);
    }
}

// 1,000 signed licenses of one key identity and the portfolio that watches them, scanned once so
// that its keyring holds their key, and the issuer key that signed them, made once.
constexpr int kRenewed = 1000;
constexpr const char *kIssuerPassphrase = "issuer bench passphrase";

struct RenewSetup {
    std::string folder;
    std::unique_ptr<Portfolio> portfolio;
    IssuerKey key;
};

RenewSetup &renewSetup()
{
    static RenewSetup setup;
    if (setup.portfolio)
        return setup;
    setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
    const auto scratch = bench::scratchFolder("portfolio_bench");
    setup.folder = (scratch / "renewed").string();
    std::filesystem::create_directories(setup.folder);
    const std::string keyFile = (scratch / "issuer.vlk").string();
    std::string publicKey;
    bench::check(IssuerKey::create(keyFile, kIssuerPassphrase, VL_KDF_MIN, publicKey).ok(), "issuer key");
    bench::check(setup.key.open(keyFile, kIssuerPassphrase).ok(), "open the issuer key");
    const std::string first = setup.folder + "/customer-0.lf";
    {
        LicenseSession session;
        bench::check(session.createOpen(first, kLicensePassword, VL_KDF_MIN).ok(), "license");
        LicenseChanges changes;
        FieldValue company{{FieldKind::Character, 1}, "Customer Ltd", 0, {}, 0};
        FieldValue soft{{FieldKind::Date, 1}, {}, 0, {12, 1, 2027}, 0};
        FieldValue hard{{FieldKind::Date, 2}, {}, 0, {12, 31, 2027}, 0};
        for (const auto &value : {company, soft, hard})
            changes.set(value);
        const Signer signer(setup.key);
        bench::check(session.apply(changes, &signer).firstFailure == VL_OK, "signed license");
    }
    for (int i = 1; i < kRenewed; ++i)
        std::filesystem::copy_file(first, setup.folder + "/customer-" + std::to_string(i) + ".lf");
    setup.portfolio = watchingPortfolio(setup.folder);
    ScanCounts counts;
    bench::check(scanPortfolio(*setup.portfolio, {}, counts).ok() && counts.added == kRenewed, "scan");
    bench::check(setup.portfolio->save().ok(), "save");
    return setup;
}

// What "portfolio renew --by 1 --sign KEYFILE" does after its scan (renewPlanned, as the tool and
// the window run it): every renewal marked pending and saved, each license renewed (opened with the
// cached key, changed and signed in one durable save) and recorded, and the portfolio saved at the
// end.
void BM_Renew1000Signed(benchmark::State &state)
{
    RenewSetup &setup = renewSetup();
    Portfolio &portfolio = *setup.portfolio;
    const Signer signer(setup.key);
    RenewPlan plan;
    plan.byDays = 1;
    for (auto _ : state) {
        std::vector<LicenseRecord> records;
        bench::check(portfolio.licenses({}, records).ok() && records.size() == kRenewed, "records");
        std::vector<RenewItem> items = planRenewals(std::move(records), plan);
        LicenseKeyring keyring;
        bench::check(keyring.load(portfolio).ok(), "keyring");
        RenewRunOptions options;
        options.signer = &signer;
        bench::check(renewPlanned(portfolio, keyring, items, options).ok(), "renew");
        for (const RenewItem &item : items)
            bench::check(item.renewed && item.problem.empty(), "renew: " + item.problem);
        state.counters["derivations"] = keyring.derivations();
    }
}

// Baseline: as many files of a license's size each replaced durably: a temp file written and
// synced, renamed over the file, the folder synced. The files lie beside the licenses, under names
// no scan reads, and are there before the first round, so that every rename replaces one: each
// new inode comes from the same part of the file system as the renewal's, whose cost depends on
// how many inodes were freed there lately (ext4 without a journal passes over those of the last
// minutes).
void BM_Raw1000DurableReplaces(benchmark::State &state)
{
    RenewSetup &setup = renewSetup();
    const std::vector<char> bytes(std::filesystem::file_size(setup.folder + "/customer-0.lf"), 'r');
    const std::string &folder = setup.folder;
    const auto targetOf = [&](int i) { return folder + "/raw-" + std::to_string(i) + ".bin"; };
    for (int i = 0; i < kRenewed; ++i)
        if (!std::filesystem::exists(targetOf(i)))
            std::filesystem::copy_file(folder + "/customer-0.lf", targetOf(i));
    for (auto _ : state) {
        for (int i = 0; i < kRenewed; ++i) {
            const std::string target = targetOf(i);
            const std::string temp = target + ".tmp";
            const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bench::check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                             ::fsync(fd) == 0 && ::close(fd) == 0 && ::rename(temp.c_str(), target.c_str()) == 0,
                         "replace");
            const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            bench::check(dir >= 0 && ::fsync(dir) == 0 && ::close(dir) == 0, "sync the folder");
        }
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

} // namespace

BENCHMARK(BM_ListExpiring30Days)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListCompanyContains)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LookupComputerId)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareTableScan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPortfolio)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SavePortfolio)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SealImageOnly)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstScan)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FirstScan)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawOpenWithKey)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenScannedPortfolio)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneDerivation)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rescan)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatWalk)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Renew1000Signed)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Raw1000DurableReplaces)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
