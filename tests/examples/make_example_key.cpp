// Makes the issuer key the example program is built with for the tests, and a license it has
// revoked:
//   make_example_key KEY_FILE HEADER REVOKED_LICENSE
//     KEY_FILE         weakest KDF (VESTLOCK_TEST_STRENGTH=1), passphrase EXAMPLE_KEY_PASSPHRASE,
//                      default product EXAMPLE_PRODUCT
//     REVOKED_LICENSE  a license signed by the key for EXAMPLE_PRODUCT, password EXAMPLE_PASSWORD
//     HEADER           defines PRODUCT_PUBLIC_KEY and PRODUCT_REVOKED_SERIALS (that license's serial)
// A signature keeps its serial when its key signs the license again, so the tests make a revoked
// license for this computer from a copy of REVOKED_LICENSE. Existing files are kept, so that a
// rebuild does not change the key or the serial under a built program.
#include <vestlock.h>

#include <cstdio>
#include <filesystem>

namespace {

int32_t makeRevokedLicense(const char *file, int32_t key)
{
    int32_t handle = 0;
    int32_t result = vl_lfcreateopen(file, EXAMPLE_PASSWORD, VL_KDF_MIN, &handle);
    if (result == VL_OK)
        result = vl_keyattach(handle, key);
    if (result == VL_OK)
        result = vl_keyproduct(handle, EXAMPLE_PRODUCT);
    if (result == VL_OK)
        result = vl_sign(handle);
    vl_lfclose(handle);
    if (result != VL_OK)
        std::filesystem::remove(file);
    return result;
}

int32_t serialOf(const char *file, char *serial)
{
    int32_t handle = 0;
    int32_t result = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, EXAMPLE_PASSWORD, &handle);
    if (result == VL_OK)
        result = vl_signedissue(handle, serial, nullptr);
    vl_lfclose(handle);
    return result;
}

int fail(const char *file, int32_t result)
{
    std::fprintf(stderr, "make_example_key: %s: %s\n", file, vl_errstr(result));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_example_key KEY_FILE HEADER REVOKED_LICENSE\n");
        return 2;
    }
    const char *keyFile = argv[1], *headerFile = argv[2], *revokedFile = argv[3];
    int32_t result = vl_keycreate2(keyFile, EXAMPLE_KEY_PASSPHRASE, VL_KDF_MIN, EXAMPLE_PRODUCT, nullptr);
    if (result == VL_OK)
        std::filesystem::remove(revokedFile); // signed by a key that is gone
    else if (result != VL_ERR_EXISTS)
        return fail(keyFile, result);
    int32_t key = 0;
    char publicKey[VL_PUBLIC_KEY_SIZE];
    result = vl_keyopen(keyFile, EXAMPLE_KEY_PASSPHRASE, &key);
    if (result == VL_OK)
        result = vl_keypublic(key, publicKey);
    if (result != VL_OK) {
        vl_keyclose(key);
        return fail(keyFile, result);
    }
    result = std::filesystem::exists(revokedFile) ? VL_OK : makeRevokedLicense(revokedFile, key);
    vl_keyclose(key);
    char serial[VL_SERIAL_SIZE];
    if (result == VL_OK)
        result = serialOf(revokedFile, serial);
    if (result != VL_OK)
        return fail(revokedFile, result);
    FILE *header = std::fopen(headerFile, "w");
    if (header == nullptr ||
        std::fprintf(header, "#define PRODUCT_PUBLIC_KEY \"%s\"\n#define PRODUCT_REVOKED_SERIALS \"%s\"\n", publicKey,
                     serial) < 0 ||
        std::fclose(header) != 0) {
        std::fprintf(stderr, "make_example_key: cannot write %s\n", headerFile);
        return 1;
    }
    return 0;
}
