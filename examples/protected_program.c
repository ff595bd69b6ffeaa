/*
 * A protected program's license check, written as a vendor writes one.
 *
 * The program carries its license file's password, the issuer's public key and its own
 * application key. The password lets it read and update the license; the public key lets it tell
 * whether the issuer's fields are as the issuer signed them, which the password alone cannot: a
 * customer who pulls the password out of the program could otherwise change them. The public key
 * reveals nothing that helps to forge a license. See "Signed licenses" in vestlock.h for what a
 * signature does and does not stop.
 *
 *   protected_program [LICENSE_FILE]
 *
 * Exit status 0: the license is good for this computer today, and its "Last Used Date" and "Last
 * Used Time" now say so. Otherwise one line on standard error says why, and the status is 1 for a
 * license refused, 2 for a license that cannot be read at all.
 *
 * Build:  cc -std=c99 protected_program.c $(pkg-config --cflags --libs vestlock)
 * The three built-in values can be given at build time instead (-DPRODUCT_PASSWORD=..., as the
 * tests do); a vendor writes their own here.
 */
#include <vestlock.h>

#include <stdio.h>
#include <time.h>

#ifndef PRODUCT_PASSWORD
#define PRODUCT_PASSWORD "Quill writer 2026 - license password"
#endif
/* The issuer's public key, as `vestlock key public KEYFILE --c` prints it. */
#ifndef PRODUCT_PUBLIC_KEY
#define PRODUCT_PUBLIC_KEY "VLK1:E514-A36E:RmOreMxz2UQe8HG_M3ugqucn_H9CTASWk6kroCF5WO8-yZNJ"
#endif
/* Chosen once for the product and never changed: the license lists computer IDs made with it. */
#ifndef PRODUCT_APP_KEY
#define PRODUCT_APP_KEY "quill-writer/9f4e1c2a7b"
#endif
#ifndef PRODUCT_LICENSE_FILE
#define PRODUCT_LICENSE_FILE "quill-writer.lf"
#endif

/* Variables of the license, as the license editor names them. */
enum {
    DATE_HARD_EXPIRATION = 2, /* "Hard Expiration Date" */
    DATE_LAST_USED = 3,       /* "Last Used Date", a usage field */
    TIME_LAST_USED = 4        /* "Last Used Time", hours, minutes, seconds; a usage field */
};

static int refuse(int32_t handle, const char *why)
{
    fprintf(stderr, "License refused: %s.\n", why);
    vl_lfclose(handle);
    return 1;
}

/* Whether the license lists id. */
static int listed(int32_t handle, int32_t id)
{
    int32_t count = 0, position, listedId;
    if (vl_getvarnum(handle, VL_NUM_COMPUTER_COUNT, &count) != VL_OK)
        return 0;
    for (position = 1; position <= count; ++position) {
        if (vl_copyget(handle, position, &listedId) == VL_OK && listedId == id)
            return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    const char *file = argc > 1 ? argv[1] : PRODUCT_LICENSE_FILE;
    int32_t handle = 0, result, covered = 0, computer = 0, month = 0, day = 0, year = 0;
    time_t now = time(NULL);
    struct tm today = *localtime(&now);
    long todayNumber, expiresNumber;

    result = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, PRODUCT_PASSWORD, &handle);
    if (result != VL_OK) {
        fprintf(stderr, "The license file %s cannot be read: %s.\n", file, vl_errstr(result));
        return 2;
    }

    result = vl_verify(handle, PRODUCT_PUBLIC_KEY);
    if (result == VL_ERR_NOT_SIGNED)
        return refuse(handle, "not signed");
    if (result == VL_ERR_CHANGED_AFTER_SIGNING)
        return refuse(handle, "changed after signing");
    if (result == VL_ERR_OTHER_KEY)
        return refuse(handle, "signed by someone else");
    if (result != VL_OK)
        return refuse(handle, vl_errstr(result));
    /* This check relies on the ID list and the hard expiration date: they must be signed. */
    if (vl_signedfield(handle, VL_FIELD_DATE, DATE_HARD_EXPIRATION, &covered) != VL_OK || !covered)
        return refuse(handle, "its expiration date is not signed");

    result = vl_machineid(PRODUCT_APP_KEY, &computer);
    if (result != VL_OK)
        return refuse(handle, vl_errstr(result));
    if (!listed(handle, computer)) {
        char why[64];
        snprintf(why, sizeof why, "not this computer (ID %ld)", (long)computer);
        return refuse(handle, why);
    }

    /* 0/0/0: no hard expiration. Otherwise the license holds to the end of that day. */
    if (vl_getvardate(handle, DATE_HARD_EXPIRATION, &month, &day, &year) != VL_OK)
        return refuse(handle, "its expiration date cannot be read");
    todayNumber = (today.tm_year + 1900L) * 10000L + (today.tm_mon + 1) * 100L + today.tm_mday;
    expiresNumber = year * 10000L + month * 100L + day;
    if ((month | day | year) != 0 && todayNumber > expiresNumber) {
        char why[64];
        snprintf(why, sizeof why, "expired on %ld/%ld/%ld", (long)month, (long)day, (long)year);
        return refuse(handle, why);
    }

    /* Both usage fields in one save. */
    result = vl_begin(handle);
    if (result == VL_OK)
        result = vl_setvardate(handle, DATE_LAST_USED, today.tm_mon + 1, today.tm_mday, today.tm_year + 1900);
    if (result == VL_OK)
        result = vl_setvardate(handle, TIME_LAST_USED, today.tm_hour, today.tm_min, today.tm_sec);
    if (result == VL_OK)
        result = vl_commit(handle);
    if (result != VL_OK) {
        fprintf(stderr, "The license's last use cannot be recorded: %s.\n", vl_errstr(result));
        vl_lfclose(handle);
        return 2;
    }
    vl_lfclose(handle);
    printf("Licensed.\n");
    return 0;
}
