// What someone with a license's password but without the issuer key can do: decrypt the file,
// change one value and seal it again with the same key, keeping the signature it holds. The
// tool's tests run it to make a license changed after signing.
//   reseal_license FILE PASSWORD num N VALUE
//   reseal_license FILE PASSWORD id ID      (appends a computer ID)
#include "vestlock/file_header.h"
#include "vestlock/license_contents.h"
#include "vestlock/license_key.h"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    const std::string what = argc > 3 ? argv[3] : "";
    if (!((argc == 6 && what == "num") || (argc == 5 && what == "id"))) {
        std::fprintf(stderr, "usage: reseal_license FILE PASSWORD num N VALUE | id ID\n");
        return 2;
    }
    if (sodium_init() < 0)
        return 1;
    using namespace vestlock;
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(argv[1], std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    FileHeader header;
    std::unique_ptr<LicenseKey> key;
    LicenseContents contents;
    if (parseHeader(bytes.data(), bytes.size(), header) != VL_OK || LicenseKey::derive(argv[2], header, key) != VL_OK ||
        key->open(bytes.data(), bytes.size(), header, contents) != VL_OK) {
        std::fprintf(stderr, "reseal_license: %s cannot be opened\n", argv[1]);
        return 1;
    }
    if (what == "num")
        contents.nums.at(std::atoi(argv[4]) - 1) = std::atoi(argv[5]);
    else
        contents.ids.push_back(std::atoi(argv[4]));
    const std::vector<uint8_t> sealed = key->seal(header, contents);
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
    return out.good() ? 0 : 1;
}
