// Signed licenses, each goal beside its baseline in one run:
//  - a durable vl_setvarnum on a handle with an issuer key attached (a signature per save) beside
//    the same call on a handle without one, files of the same contents: goal <= 1.1x;
//  - vl_verify of an open 1 KB license beside one bare crypto_sign_verify_detached over the same
//    signed bytes: goal <= 1.2x;
//  - vl_verify and vl_verifyproduct of a license signed by 1.3, naming a product, a serial and a
//    signing time, with four computer codes among its ten IDs, beside the bare check of its signed
//    bytes: goal <= 1.2x;
//  - vl_keyopen of a key file at the default strength beside the bare key derivation: goal ~1x.
// Files go to a fresh folder under $TMPDIR (or /tmp). fsync latency drifts with other disk
// traffic, so compare medians of interleaved repetitions:
//   signing_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "bench_support.h"
#include "file_header.h"
#include "license_file.h"
#include "license_key.h"
#include "license_signature.h"

#include <vestlock.h>

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char *const password = "tulipcab";
const char *const passphrase = "issuer key passphrase";

using bench::check;

void checkCode(int32_t code, const std::string &what)
{
    check(code == VL_OK, what + ": " + vl_errstr(code));
}

std::string inFolder(const std::string &name)
{
    return (bench::scratchFolder("signing_bench") / name).string();
}

// A key file at strength, made once per name.
std::string keyFile(const std::string &name, int32_t strength, std::string *publicKey = nullptr)
{
    const std::string path = inFolder(name);
    char text[VL_PUBLIC_KEY_SIZE];
    // The library makes a key this weak only for a test suite, which says so in its environment.
    if (strength == VL_KDF_MIN)
        ::setenv("VESTLOCK_TEST_STRENGTH", "1", 1);
    if (!fs::exists(path))
        checkCode(vl_keycreate(path.c_str(), passphrase, strength, text), "create " + name);
    if (publicKey != nullptr) {
        int32_t key = 0;
        checkCode(vl_keyopen(path.c_str(), passphrase, &key), "open " + name);
        checkCode(vl_keypublic(key, text), "public key");
        vl_keyclose(key);
        *publicKey = text;
    }
    return path;
}

// A license of about 1 KB: 25-byte texts in every character variable, every number and date set,
// ten computer IDs; made in one save.
std::string makeLicense(const std::string &name)
{
    const std::string path = inFolder(name);
    fs::remove(path);
    vestlock::LicenseContents contents;
    for (int i = 0; i < VL_CHAR_VARIABLES; ++i)
        contents.chars[i] = "Text of variable number " + std::to_string(i % 10);
    for (int i = 0; i < VL_NUM_VARIABLES; ++i)
        contents.nums[i] = i * 1000 + 7;
    for (int i = 0; i < VL_DATE_VARIABLES; ++i)
        contents.dates[i] = {12, 31, 2020 + i};
    for (int32_t i = 0; i < 10; ++i)
        contents.ids.push_back(1'000'000 + i);
    checkCode(vestlock::writeLicenseFile(path, password, VL_KDF_MIN, contents), "write " + name);
    return path;
}

int32_t openLicense(const std::string &path)
{
    int32_t handle = 0;
    checkCode(vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, password, &handle), "open " + path);
    return handle;
}

// A handle on its own copy of the 1 KB license, signed by the benchmark's key when keyed.
int32_t licenseHandle(const std::string &name, bool keyed)
{
    const int32_t handle = openLicense(makeLicense(name));
    if (keyed) {
        int32_t key = 0;
        checkCode(vl_keyopen(keyFile("min.key", VL_KDF_MIN).c_str(), passphrase, &key), "open key");
        checkCode(vl_keyattach(handle, key), "attach");
        checkCode(vl_sign(handle), "sign");
        vl_keyclose(key);
    }
    return handle;
}

void setVarNum(benchmark::State &state, int32_t handle)
{
    int32_t value = 0;
    for (auto _ : state)
        checkCode(vl_setvarnum(handle, 1, ++value), "vl_setvarnum");
}

void BM_SetVarNum_Unsigned(benchmark::State &state)
{
    static const int32_t handle = licenseHandle("unsigned.lf", false);
    setVarNum(state, handle);
}
BENCHMARK(BM_SetVarNum_Unsigned)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SetVarNum_Signed(benchmark::State &state)
{
    static const int32_t handle = licenseHandle("signed.lf", true);
    setVarNum(state, handle);
}
BENCHMARK(BM_SetVarNum_Signed)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The protected program's check: a handle without the key on a signed 1 KB license.
struct Verified {
    std::string publicKey;
    int32_t handle;
    size_t fileSize;
};

const Verified &verified()
{
    static const Verified instance = [] {
        Verified made;
        keyFile("min.key", VL_KDF_MIN, &made.publicKey);
        const int32_t signer = licenseHandle("verify.lf", true);
        vl_lfclose(signer);
        made.handle = openLicense(inFolder("verify.lf"));
        made.fileSize = fs::file_size(inFolder("verify.lf"));
        checkCode(vl_verify(made.handle, made.publicKey.c_str()), "verify");
        return made;
    }();
    return instance;
}

void BM_Verify_OpenLicense(benchmark::State &state)
{
    const Verified &license = verified();
    for (auto _ : state)
        benchmark::DoNotOptimize(vl_verify(license.handle, license.publicKey.c_str()));
    state.counters["file_bytes"] = static_cast<double>(license.fileSize);
}
BENCHMARK(BM_Verify_OpenLicense)->Unit(benchmark::kMicrosecond);

// What a signed license file's signature covers, read from the file: the bytes, the signature and
// the key.
struct Signed {
    std::vector<uint8_t> message;
    std::array<uint8_t, vestlock::kSignatureSize> signature;
    vestlock::PublicKey publicKey;
};

Signed signedBytes(const std::string &path)
{
    std::vector<uint8_t> bytes;
    vestlock::FileIdentity identity;
    checkCode(vestlock::readLicenseFile(path, bytes, identity), "read");
    vestlock::FileHeader header;
    checkCode(vestlock::parseHeader(bytes.data(), bytes.size(), header), "header");
    std::unique_ptr<vestlock::LicenseKey> key;
    checkCode(vestlock::LicenseKey::derive(password, header, key), "derive");
    vestlock::LicenseContents contents;
    checkCode(key->open(bytes.data(), bytes.size(), header, contents), "decrypt");
    const auto &signature = *contents.signature;
    return {vestlock::signedMessage(signature, contents), signature.signature, signature.publicKey};
}

// The bare signature check over the very bytes vl_verify checks, read from the file here.
void BM_Verify_BareEd25519(benchmark::State &state)
{
    verified();
    const Signed license = signedBytes(inFolder("verify.lf"));
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto_sign_verify_detached(license.signature.data(), license.message.data(),
                                                             license.message.size(), license.publicKey.data()));
    state.counters["signed_bytes"] = static_cast<double>(license.message.size());
}
BENCHMARK(BM_Verify_BareEd25519)->Unit(benchmark::kMicrosecond);

// The same license signed by 1.3 for a product, four of its ten IDs given by computer codes (this
// computer's codes under four application keys: four IDs, each with its own binding).
const char *const product = "Bench Product";

const Verified &verified13()
{
    static const Verified instance = [] {
        Verified made;
        const std::string path = inFolder("verify13.lf");
        int32_t key = 0;
        checkCode(vl_keyopen(keyFile("min.key", VL_KDF_MIN, &made.publicKey).c_str(), passphrase, &key), "open key");
        const int32_t signer = licenseHandle("verify13.lf", false);
        checkCode(vl_keyattach(signer, key), "attach");
        checkCode(vl_keyproduct(signer, product), "product");
        checkCode(vl_begin(signer), "begin");
        checkCode(vl_copyreplace(signer, nullptr, 0), "clear the IDs");
        for (int i = 0; i < 4; ++i) {
            char code[VL_COMPUTER_CODE_SIZE];
            const std::string appKey = "bench application key " + std::to_string(i);
            checkCode(vl_machinecode(appKey.c_str(), code), "vl_machinecode");
            checkCode(vl_codeadd(signer, code), "vl_codeadd");
        }
        for (int32_t i = 0; i < 6; ++i)
            checkCode(vl_copyadd(signer, VL_COPY_APPEND, 1'000'000 + i), "vl_copyadd");
        checkCode(vl_commit(signer), "sign");
        vl_lfclose(signer);
        vl_keyclose(key);
        made.handle = openLicense(path);
        made.fileSize = fs::file_size(path);
        checkCode(vl_verifyproduct(made.handle, made.publicKey.c_str(), product), "verify");
        return made;
    }();
    return instance;
}

void BM_Verify13_OpenLicense(benchmark::State &state)
{
    const Verified &license = verified13();
    for (auto _ : state)
        benchmark::DoNotOptimize(vl_verify(license.handle, license.publicKey.c_str()));
    state.counters["file_bytes"] = static_cast<double>(license.fileSize);
}
BENCHMARK(BM_Verify13_OpenLicense)->Unit(benchmark::kMicrosecond);

void BM_VerifyProduct13_OpenLicense(benchmark::State &state)
{
    const Verified &license = verified13();
    for (auto _ : state)
        benchmark::DoNotOptimize(vl_verifyproduct(license.handle, license.publicKey.c_str(), product));
    state.counters["file_bytes"] = static_cast<double>(license.fileSize);
}
BENCHMARK(BM_VerifyProduct13_OpenLicense)->Unit(benchmark::kMicrosecond);

void BM_Verify13_BareEd25519(benchmark::State &state)
{
    verified13();
    const Signed license = signedBytes(inFolder("verify13.lf"));
    for (auto _ : state)
        benchmark::DoNotOptimize(crypto_sign_verify_detached(license.signature.data(), license.message.data(),
                                                             license.message.size(), license.publicKey.data()));
    state.counters["signed_bytes"] = static_cast<double>(license.message.size());
}
BENCHMARK(BM_Verify13_BareEd25519)->Unit(benchmark::kMicrosecond);

void BM_KeyOpen_Interactive(benchmark::State &state)
{
    const std::string path = keyFile("interactive.key", VL_KDF_INTERACTIVE);
    for (auto _ : state) {
        int32_t key = 0;
        checkCode(vl_keyopen(path.c_str(), passphrase, &key), "vl_keyopen");
        vl_keyclose(key);
    }
}
BENCHMARK(BM_KeyOpen_Interactive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareKeyDerivation_Interactive(benchmark::State &state)
{
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    for (auto _ : state)
        bench::deriveInteractiveKey(passphrase, key, sizeof key);
}
BENCHMARK(BM_BareKeyDerivation_Interactive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
