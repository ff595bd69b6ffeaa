// Makes a license file with a long ID list in one save, for benchmarks and tests that would wait
// minutes for one durable vl_copyadd per ID.
//   vestlock_fixture FILE PASSWORD COUNT  ->  FILE (weakest KDF) holding the IDs 1..COUNT
#include "vestlock/license_file.h"

#include <cstdio>
#include <cstdlib>
#include <numeric>

int main(int argc, char **argv)
{
    char *end = nullptr;
    const long long count = argc == 4 ? std::strtoll(argv[3], &end, 10) : -1;
    if (argc != 4 || *end != '\0' || count < 0 || count > static_cast<long long>(vestlock::kMaxComputerIds)) {
        std::fprintf(stderr, "usage: vestlock_fixture FILE PASSWORD COUNT\n");
        return 2;
    }
    vestlock::LicenseContents contents;
    contents.ids.resize(static_cast<size_t>(count));
    std::iota(contents.ids.begin(), contents.ids.end(), 1);
    const int32_t result = vestlock::writeLicenseFile(argv[1], argv[2], VL_KDF_MIN, contents);
    if (result != VL_OK) {
        std::fprintf(stderr, "vestlock_fixture: %s: %s\n", argv[1], vl_errstr(result));
        return 1;
    }
    return 0;
}
