// Makes the issuer key the example program is built with for the tests:
//   make_example_key KEY_FILE HEADER  ->  KEY_FILE (weakest KDF, passphrase EXAMPLE_KEY_PASSPHRASE)
//                                         and HEADER defining PRODUCT_PUBLIC_KEY
// An existing KEY_FILE is kept, so that a rebuild does not change the key under a built program.
#include <vestlock.h>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_example_key KEY_FILE HEADER\n");
        return 2;
    }
    char publicKey[VL_PUBLIC_KEY_SIZE];
    int32_t result = vl_keycreate(argv[1], EXAMPLE_KEY_PASSPHRASE, VL_KDF_MIN, publicKey);
    if (result == VL_ERR_EXISTS) {
        int32_t key = 0;
        result = vl_keyopen(argv[1], EXAMPLE_KEY_PASSPHRASE, &key);
        if (result == VL_OK)
            result = vl_keypublic(key, publicKey);
        vl_keyclose(key);
    }
    if (result != VL_OK) {
        std::fprintf(stderr, "make_example_key: %s: %s\n", argv[1], vl_errstr(result));
        return 1;
    }
    FILE *header = std::fopen(argv[2], "w");
    if (header == nullptr || std::fprintf(header, "#define PRODUCT_PUBLIC_KEY \"%s\"\n", publicKey) < 0 ||
        std::fclose(header) != 0) {
        std::fprintf(stderr, "make_example_key: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
