// Built at test time against an earlier release of the library: opens each file given with the
// password on standard input and prints, per file, the open's result code and, when it opened,
// the Company Name and the number of computer IDs.
#include <vestlock.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    char password[256] = "";
    if (std::fgets(password, sizeof password, stdin) == nullptr)
        return 2;
    password[std::strcspn(password, "\n")] = '\0';
    for (int i = 1; i < argc; ++i) {
        int32_t handle = 0;
        const int32_t result = vl_lfopen(argv[i], 0, 1, password, &handle);
        if (result != VL_OK) {
            std::printf("%d\n", result);
            continue;
        }
        char company[VL_CHAR_MAX + 1] = "";
        int32_t ids = -1;
        // A read that fails prints its code where the open's VL_OK would stand, so the test sees it.
        int32_t read = vl_getvarchar(handle, 1, company);
        if (read == VL_OK)
            read = vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &ids);
        std::printf("%d %s|%d\n", read, company, ids);
        vl_lfclose(handle);
    }
    return 0;
}
