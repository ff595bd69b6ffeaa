// libvestlock speed, each goal beside its baseline in one run:
//  - reads (vl_getvarchar, vl_getvarnum): calls per second, goal >= 100 M/s;
//  - a durable vl_setvarnum beside a raw atomic replace of a file of the same size, goal <= 1.5x;
//  - vl_copyadd on a file with 100k IDs beside the raw replace of a file of that size, goal <= 1.5x;
//  - vl_lfopen at the default key strength, beside the bare key derivation it is made of;
//  - a transaction changing all 69 fields the window shows, beside one durable vl_setvarnum on the
//    same file, goal <= 1.2x;
//  - vl_lfrekey at the default key strength, beside one bare key derivation plus one raw atomic
//    replace of a file of the same size, goal <= 1.2x;
//  - the whole list of 1M computer IDs cleared (vl_copyreplace with none) and replaced by another
//    1M, each beside one save of a file of 1M IDs (a durable vl_setvarnum), goal <= 1.5x, and the
//    raw replace of a file of that size; the three count their page faults per call;
//  - a change refused with VL_ERR_CHANGED and made again (vl_lfreload, vl_setvarnum) on a file of
//    the default key strength, beside one durable vl_setvarnum, goal <= 1.5x.
// Files go to a fresh folder under $TMPDIR (or /tmp); both sides of a comparison share it, since
// the cost of fsync depends on the file system. fsync latency drifts with other disk traffic, so
// compare medians of interleaved repetitions:
//   vestlock_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "bench_support.h"
#include "license_file.h"
#include "license_model/field_catalogue.h"

#include <vestlock.h>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const password = "tulipcab";
constexpr int32_t manyIds = 100'000;

using bench::check;

void checkCode(int32_t code, const std::string &what)
{
    check(code == VL_OK, what + ": " + vl_errstr(code));
}

const fs::path &folder()
{
    return bench::scratchFolder("vestlock_bench");
}

// A license file with values in every kind and ids computer IDs, made in one save.
std::string makeLicense(const std::string &name, int32_t ids, int32_t strength)
{
    const std::string path = (folder() / name).string();
    fs::remove(path);
    vestlock::LicenseContents contents;
    for (int i = 0; i < VL_CHAR_VARIABLES; ++i)
        contents.chars[i] = "Sample text of variable " + std::to_string(i + 1);
    for (int i = 0; i < VL_NUM_VARIABLES; ++i)
        contents.nums[i] = i * 1000 + 7;
    for (int i = 0; i < VL_DATE_VARIABLES; ++i)
        contents.dates[i] = {12, 31, 2020 + i};
    contents.ids.reserve(ids);
    for (int32_t i = 0; i < ids; ++i)
        contents.ids.push_back(1'000'000 + i);
    checkCode(vestlock::writeLicenseFile(path, password, strength, contents), "write " + name);
    return path;
}

int32_t openLicense(const std::string &path)
{
    int32_t handle = 0;
    checkCode(vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle), "open " + path);
    return handle;
}

// The baseline of a durable save: the same steps with no crypto, no lock and no version check.
void rawReplace(const fs::path &target, const std::vector<char> &bytes)
{
    const std::string temp = target.string() + ".tmp";
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    check(fd >= 0, "open temp");
    check(write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()), "write temp");
    check(fsync(fd) == 0, "fsync temp");
    close(fd);
    check(rename(temp.c_str(), target.c_str()) == 0, "rename");
    const int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(dir >= 0, "open folder");
    check(fsync(dir) == 0, "fsync folder");
    close(dir);
}

// Page faults of this thread so far: a large buffer that malloc hands out afresh costs one per
// page at its first write, which for a file of a million IDs is as much as the rest of a save.
long minorFaults()
{
    struct rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

void countFaultsPerCall(benchmark::State &state, long faults)
{
    state.counters["faults_per_call"] =
        benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// Reads: each call takes the handle's lock; the goal is 100 M calls per second.

void BM_GetVarChar(benchmark::State &state)
{
    static const int32_t handle = openLicense(makeLicense("reads.lf", 10, VL_KDF_MIN));
    char buffer[VL_CHAR_MAX + 1];
    int32_t variable = 0;
    for (auto _ : state) {
        variable = variable % VL_CHAR_VARIABLES + 1;
        benchmark::DoNotOptimize(vl_getvarchar(handle, variable, buffer));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVarChar)->Threads(1)->Threads(2);

void BM_GetVarNum(benchmark::State &state)
{
    static const int32_t handle = openLicense(makeLicense("reads_num.lf", 10, VL_KDF_MIN));
    int32_t value = 0;
    int32_t variable = 0;
    for (auto _ : state) {
        variable = variable % VL_NUM_VARIABLES + 1;
        benchmark::DoNotOptimize(vl_getvarnum(handle, variable, &value));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetVarNum)->Threads(1)->Threads(2);

// Durable saves: each library write registered right after the raw replace of a file of its size.

// Arg: number of computer IDs of the license file whose size the raw file takes.
void BM_RawReplace(benchmark::State &state)
{
    const std::string license = makeLicense("size_of.lf", static_cast<int32_t>(state.range(0)), VL_KDF_MIN);
    const std::vector<char> bytes(fs::file_size(license), 'r');
    fs::remove(license);
    const fs::path target = folder() / "raw.bin";
    rawReplace(target, bytes);
    for (auto _ : state)
        rawReplace(target, bytes);
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    fs::remove(target);
}

// Arg: number of computer IDs in the file.
void BM_SaveSetVarNum(benchmark::State &state)
{
    const std::string path = makeLicense("save_num.lf", static_cast<int32_t>(state.range(0)), VL_KDF_MIN);
    const int32_t handle = openLicense(path);
    int32_t value = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        checkCode(vl_setvarnum(handle, 1, ++value), "vl_setvarnum");
    countFaultsPerCall(state, minorFaults() - faultsBefore);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    vl_lfclose(handle);
}
BENCHMARK(BM_RawReplace)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveSetVarNum)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SaveCopyAdd(benchmark::State &state)
{
    const std::string path = makeLicense("save_ids.lf", static_cast<int32_t>(state.range(0)), VL_KDF_MIN);
    const int32_t handle = openLicense(path);
    int32_t id = 0;
    for (auto _ : state)
        checkCode(vl_copyadd(handle, VL_COPY_APPEND, ++id), "vl_copyadd");
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    vl_lfclose(handle);
}
BENCHMARK(BM_RawReplace)->Arg(manyIds)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_SaveCopyAdd)->Arg(manyIds)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole ID list at once: cleared, and replaced by a list of the same length.

constexpr int32_t millionIds = 1'000'000;

std::vector<int32_t> idList(int32_t first)
{
    std::vector<int32_t> ids(millionIds);
    for (int32_t i = 0; i < millionIds; ++i)
        ids[static_cast<size_t>(i)] = first + i;
    return ids;
}

void BM_ClearIdList(benchmark::State &state)
{
    const std::string path = makeLicense("clear_ids.lf", millionIds, VL_KDF_MIN);
    const int32_t handle = openLicense(path);
    const std::vector<int32_t> ids = idList(1);
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        checkCode(vl_copyreplace(handle, ids.data(), millionIds), "refill");
        const long faultsBefore = minorFaults();
        state.ResumeTiming();
        checkCode(vl_copyreplace(handle, nullptr, 0), "vl_copyreplace (clear)");
        faults += minorFaults() - faultsBefore;
    }
    countFaultsPerCall(state, faults);
    vl_lfclose(handle);
}

void BM_ReplaceIdList(benchmark::State &state)
{
    const std::string path = makeLicense("replace_ids.lf", millionIds, VL_KDF_MIN);
    const int32_t handle = openLicense(path);
    const std::vector<int32_t> lists[2] = {idList(1), idList(5'000'000)};
    int round = 0;
    const long faultsBefore = minorFaults();
    for (auto _ : state)
        checkCode(vl_copyreplace(handle, lists[++round % 2].data(), millionIds), "vl_copyreplace");
    countFaultsPerCall(state, minorFaults() - faultsBefore);
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(path));
    vl_lfclose(handle);
}
BENCHMARK(BM_RawReplace)->Arg(millionIds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveSetVarNum)->Arg(millionIds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClearIdList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReplaceIdList)->Unit(benchmark::kMillisecond)->UseRealTime();

// The recovery from VL_ERR_CHANGED at the default strength: the refused save, the reload with the
// handle's key and the change made again, beside BM_SaveSetVarNum/0 (a file of the same size).
void BM_ChangeAgainAfterChanged(benchmark::State &state)
{
    const std::string path = makeLicense("changed.lf", 0, VL_KDF_INTERACTIVE);
    const int32_t handle = openLicense(path);
    const int32_t other = openLicense(path);
    int32_t value = 0;
    for (auto _ : state) {
        state.PauseTiming();
        checkCode(vl_lfreload(other), "reload of the other handle");
        checkCode(vl_setvarnum(other, 2, ++value), "the other handle's save");
        state.ResumeTiming();
        check(vl_setvarnum(handle, 1, value) == VL_ERR_CHANGED, "the save is refused");
        checkCode(vl_lfreload(handle), "vl_lfreload");
        checkCode(vl_setvarnum(handle, 1, value), "vl_setvarnum after the reload");
    }
    vl_lfclose(other);
    vl_lfclose(handle);
}
BENCHMARK(BM_ChangeAgainAfterChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Opening: key derivation at the default strength dominates; its bare cost is the baseline.

void BM_OpenInteractive(benchmark::State &state)
{
    const std::string path = makeLicense("open.lf", 10, VL_KDF_INTERACTIVE);
    for (auto _ : state) {
        int32_t handle = openLicense(path);
        vl_lfclose(handle);
    }
}
BENCHMARK(BM_OpenInteractive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Argon2idInteractive(benchmark::State &state)
{
    check(sodium_init() >= 0, "sodium_init");
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    for (auto _ : state)
        bench::deriveInteractiveKey(password, key, sizeof key);
}
BENCHMARK(BM_Argon2idInteractive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// A transaction: all the window's fields in one save, beside a save of one field on the same file.

const std::string &shownFieldsLicense()
{
    static const std::string path = makeLicense("shown_fields.lf", 10, VL_KDF_MIN);
    return path;
}

void BM_SaveOneField(benchmark::State &state)
{
    const int32_t handle = openLicense(shownFieldsLicense());
    int32_t value = 0;
    for (auto _ : state)
        checkCode(vl_setvarnum(handle, 1, ++value), "vl_setvarnum");
    vl_lfclose(handle);
}

// Every field node of the window gets a new value; the count of computer IDs changes through the
// list, one ID added in one round and removed in the next.
void BM_CommitShownFields(benchmark::State &state)
{
    const int32_t handle = openLicense(shownFieldsLicense());
    constexpr int32_t extraId = 424242;
    int32_t round = 0;
    int fields = 0;
    for (auto _ : state) {
        ++round;
        const std::string text = "Value of round " + std::to_string(round);
        fields = 0;
        checkCode(vl_begin(handle), "vl_begin");
        for (const CatalogueEntry &entry : fieldCatalogue()) {
            switch (entry.kind) {
            case FieldKind::None:
                continue;
            case FieldKind::Character:
                checkCode(vl_setvarchar(handle, entry.variable, text.c_str()), "vl_setvarchar");
                break;
            case FieldKind::Number:
                if (entry.variable == VL_NUM_COMPUTER_COUNT)
                    checkCode(round % 2 ? vl_copyadd(handle, VL_COPY_APPEND, extraId) : vl_copydelete(handle, extraId),
                              "ID list");
                else
                    checkCode(vl_setvarnum(handle, entry.variable, round), "vl_setvarnum");
                break;
            case FieldKind::Date:
                checkCode(vl_setvardate(handle, entry.variable, round % 12 + 1, round % 28 + 1, 2000 + round % 100),
                          "vl_setvardate");
                break;
            }
            ++fields;
        }
        checkCode(vl_commit(handle), "vl_commit");
    }
    state.counters["fields"] = fields;
    vl_lfclose(handle);
}
BENCHMARK(BM_SaveOneField)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CommitShownFields)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A new password: one key derivation and one save; the baseline is exactly those two, bare.

const char *const passwords[] = {password, "second password"};

void BM_RekeyInteractive(benchmark::State &state)
{
    const std::string path = makeLicense("rekey.lf", 10, VL_KDF_INTERACTIVE);
    const int32_t handle = openLicense(path);
    int round = 0;
    for (auto _ : state)
        checkCode(vl_lfrekey(handle, passwords[++round % 2], VL_KDF_INTERACTIVE), "vl_lfrekey");
    vl_lfclose(handle);
}

void BM_Argon2idAndRawReplace(benchmark::State &state)
{
    check(sodium_init() >= 0, "sodium_init");
    const std::string license = makeLicense("rekey_size_of.lf", 10, VL_KDF_MIN);
    const std::vector<char> bytes(fs::file_size(license), 'r');
    fs::remove(license);
    const fs::path target = folder() / "raw_rekey.bin";
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    int round = 0;
    for (auto _ : state) {
        bench::deriveInteractiveKey(passwords[++round % 2], key, sizeof key);
        rawReplace(target, bytes);
    }
    fs::remove(target);
}
BENCHMARK(BM_RekeyInteractive)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Argon2idAndRawReplace)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
