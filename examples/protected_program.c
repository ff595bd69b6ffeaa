/*
 * A protected program's license check, written as a vendor writes one.
 *
 * The program carries its license file's password, the issuer's public key, its product's name
 * and its own application key. The password lets it read and update the license; the public key
 * lets it tell whether the issuer's fields are as the issuer signed them, which the password alone
 * cannot: a customer who pulls the password out of the program could otherwise change them. The
 * public key reveals nothing that helps to forge a license. See "The trust model" in vestlock.h
 * (section 9) for what a signature does and does not stop.
 *
 *   protected_program [LICENSE_FILE]
 *   protected_program --computer-code
 *
 * Exit status 0: the license is good for this computer today, and its "Last Used Date" and "Last
 * Used Time" now say so, unless a line on standard error says they could not be recorded.
 * Otherwise one line on standard error says why, and the status is 1 for a license refused, 2 for
 * a license that cannot be read at all.
 *
 * --computer-code prints this computer's code, which the customer sends to the issuer so that
 * the license names this computer at full width (`vestlock ids FILE add CODE`). Status 2 when the
 * system has no machine identity.
 *
 * Which results to accept. Every check below goes on only on VL_OK; any other result refuses the
 * license, whatever its values say. What the others mean:
 *   vl_verifyproduct
 *     VL_ERR_NOT_SIGNED             the file holds no signature: anyone with the password made it.
 *     VL_ERR_OTHER_KEY              signed, but by another issuer key than the one built in.
 *     VL_ERR_CHANGED_AFTER_SIGNING  signed by this key, but an issuer's field (the expiration date,
 *                                   the computer list, the product...) was changed since.
 *     VL_ERR_OTHER_PRODUCT          signed by this key for another product, or for none: a license
 *                                   of a sister product sealed again under this one's password.
 *     VL_ERR_EARLIER_VERSION        signed by this key with vestlock 1.2, which names no product,
 *                                   serial or signing time. This program refuses it. A vendor
 *                                   upgrading from 1.2 may choose to accept such licenses for a
 *                                   while: on that result, VL_OK from vl_verify says the license is
 *                                   this key's and unchanged; it has no serial to check.
 *   vl_signedissue gives the serial, checked against the revocation list the program ships.
 *   vl_checkcomputer
 *     VL_ERR_NOT_FOUND              this computer's ID is not in the license's list.
 *     VL_ERR_OTHER_COMPUTER         the ID is listed, but only with the codes of other computers:
 *                                   this machine's identity merely maps onto a listed ID.
 *     VL_ERR_NO_COMPUTER_CODE       comes only with VL_CHECK_CODE_REQUIRED, which a vendor whose
 *                                   licenses all carry codes passes: the ID is listed without one.
 *                                   This program passes 0, so an ID listed without a code (as a
 *                                   1.2 license lists them) still authorizes its computer.
 *     VL_ERR_NO_MACHINE_ID          the system has no machine identity (/etc/machine-id).
 *
 * Build:  cc -std=c99 protected_program.c $(pkg-config --cflags --libs vestlock)
 * It needs a POSIX system (it pauses with nanosleep). The built-in values can be given at build
 * time instead (-DPRODUCT_PASSWORD=..., as the tests do); a vendor writes their own here.
 */
#define _POSIX_C_SOURCE 200809L

#include <vestlock.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#ifndef PRODUCT_PASSWORD
#define PRODUCT_PASSWORD "Quill writer 2026 - license password"
#endif
/* The issuer's public key, as `vestlock key public KEYFILE --c` prints it. */
#ifndef PRODUCT_PUBLIC_KEY
#define PRODUCT_PUBLIC_KEY "VLK1:E514-A36E:RmOreMxz2UQe8HG_M3ugqucn_H9CTASWk6kroCF5WO8-yZNJ"
#endif
/* The product the issuer signs this program's licenses for (the issuer key's default product,
 * `vestlock key create --product`). */
#ifndef PRODUCT_NAME
#define PRODUCT_NAME "Quill Writer"
#endif
/* Chosen once for the product and never changed: the license lists computer IDs made with it. */
#ifndef PRODUCT_APP_KEY
#define PRODUCT_APP_KEY "quill-writer/9f4e1c2a7b"
#endif
#ifndef PRODUCT_LICENSE_FILE
#define PRODUCT_LICENSE_FILE "quill-writer.lf"
#endif
/* Serials of licenses the issuer has withdrawn (refunded, leaked), as vl_signedissue gives them.
 * A signature cannot be taken back; a release that lists its serial refuses the license. */
#ifndef PRODUCT_REVOKED_SERIALS
#define PRODUCT_REVOKED_SERIALS "3F2A-91C0-7B1E-04D5" /* example: a refunded license */
#endif

static const char *const revoked_serials[] = {PRODUCT_REVOKED_SERIALS};

/* Variables of the license, as the license editor names them. */
enum {
    DATE_HARD_EXPIRATION = 2, /* "Hard Expiration Date" */
    DATE_LAST_USED = 3,       /* "Last Used Date", a usage field */
    TIME_LAST_USED = 4        /* "Last Used Time", hours, minutes, seconds; a usage field */
};

/* How often the last use is recorded again after another copy's save came first, and the longest
 * pause before each new try. Copies started together meet once or twice; the bound keeps a file
 * that never stops changing from holding the program up. */
enum { RECORD_TRIES = 10, RECORD_PAUSE_MAX_MS = 20 };

/* Why the license is refused, in the words of the refusal line; NULL when it is good. Called
 * again on every newer version of the file that the program records its use on. why has room for
 * one line. */
static const char *refusal(int32_t handle, const struct tm *today, char *why, size_t size)
{
    int32_t result, covered = 0, computer = 0, month = 0, day = 0, year = 0;
    char serial[VL_SERIAL_SIZE];
    size_t i;
    long todayNumber, expiresNumber;

    result = vl_verifyproduct(handle, PRODUCT_PUBLIC_KEY, PRODUCT_NAME);
    switch (result) {
    case VL_OK:
        break;
    case VL_ERR_NOT_SIGNED:
        return "not signed";
    case VL_ERR_OTHER_KEY:
        return "signed by someone else";
    case VL_ERR_CHANGED_AFTER_SIGNING:
        return "changed after signing";
    case VL_ERR_OTHER_PRODUCT:
        return "signed for another product";
    case VL_ERR_EARLIER_VERSION:
        return "signed by vestlock 1.2, for no product";
    default:
        return vl_errstr(result);
    }
    /* This check relies on the ID list and the hard expiration date: they must be signed. */
    if (vl_signedfield(handle, VL_FIELD_DATE, DATE_HARD_EXPIRATION, &covered) != VL_OK || !covered)
        return "its expiration date is not signed";

    result = vl_signedissue(handle, serial, NULL);
    if (result != VL_OK)
        return vl_errstr(result);
    for (i = 0; i < sizeof revoked_serials / sizeof revoked_serials[0]; ++i) {
        if (strcmp(serial, revoked_serials[i]) == 0) {
            snprintf(why, size, "its serial %s is revoked", serial);
            return why;
        }
    }

    result = vl_checkcomputer(handle, PRODUCT_APP_KEY, 0);
    if (result == VL_ERR_NOT_FOUND && vl_machineid(PRODUCT_APP_KEY, &computer) == VL_OK) {
        snprintf(why, size, "not this computer (ID %ld)", (long)computer);
        return why;
    }
    if (result == VL_ERR_OTHER_COMPUTER)
        return "not this computer (its ID is listed with another computer's code)";
    if (result != VL_OK)
        return vl_errstr(result);

    /* 0/0/0: no hard expiration. Otherwise the license holds to the end of that day. */
    if (vl_getvardate(handle, DATE_HARD_EXPIRATION, &month, &day, &year) != VL_OK)
        return "its expiration date cannot be read";
    todayNumber = (today->tm_year + 1900L) * 10000L + (today->tm_mon + 1) * 100L + today->tm_mday;
    expiresNumber = year * 10000L + month * 100L + day;
    if ((month | day | year) != 0 && todayNumber > expiresNumber) {
        snprintf(why, size, "expired on %ld/%ld/%ld", (long)month, (long)day, (long)year);
        return why;
    }
    return NULL;
}

/* Both usage fields in one save. */
static int32_t record_last_use(int32_t handle, const struct tm *now)
{
    int32_t result = vl_begin(handle);
    if (result != VL_OK)
        return result;
    result = vl_setvardate(handle, DATE_LAST_USED, now->tm_mon + 1, now->tm_mday, now->tm_year + 1900);
    if (result == VL_OK)
        result = vl_setvardate(handle, TIME_LAST_USED, now->tm_hour, now->tm_min, now->tm_sec);
    if (result != VL_OK) {
        vl_rollback(handle);
        return result;
    }
    return vl_commit(handle);
}

/* A pause of 1 to RECORD_PAUSE_MAX_MS milliseconds, different in each copy, so that two copies
 * that met at a save do not meet again at the next. */
static void pause_briefly(void)
{
    struct timespec pause;
    pause.tv_sec = 0;
    pause.tv_nsec = (1 + rand() % RECORD_PAUSE_MAX_MS) * 1000000L;
    nanosleep(&pause, NULL);
}

static int print_computer_code(void)
{
    char code[VL_COMPUTER_CODE_SIZE];
    int32_t result = vl_machinecode(PRODUCT_APP_KEY, code);
    if (result != VL_OK) {
        fprintf(stderr, "This computer's code cannot be made: %s.\n", vl_errstr(result));
        return 2;
    }
    printf("%s\n", code);
    return 0;
}

/* Reads the file's newer version into *handle; after another password was set, opens it again with
 * the one built in. */
static int32_t read_again(const char *file, int32_t *handle)
{
    int32_t result = vl_lfreload(*handle);
    if (result == VL_ERR_REKEYED) {
        vl_lfclose(*handle);
        result = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, PRODUCT_PASSWORD, handle);
    }
    return result;
}

int main(int argc, char **argv)
{
    const char *file = PRODUCT_LICENSE_FILE, *why;
    char whyText[96];
    int32_t handle = 0, result;
    int tries;
    struct timespec started;
    struct tm today;
    const struct tm *local;
    time_t now = time(NULL);

    if (argc > 2) {
        fprintf(stderr, "usage: %s [LICENSE_FILE | --computer-code]\n", argv[0]);
        return 2;
    }
    if (argc == 2 && strcmp(argv[1], "--computer-code") == 0)
        return print_computer_code();
    if (argc == 2)
        file = argv[1];
    local = localtime(&now);
    if (local == NULL) {
        fprintf(stderr, "Today's date cannot be told.\n");
        return 2;
    }
    today = *local;
    clock_gettime(CLOCK_REALTIME, &started);
    srand((unsigned)started.tv_nsec ^ (unsigned)getpid() << 16);

    result = vl_lfopen(file, VL_OPEN_RESERVED, VL_OPEN_READWRITE, PRODUCT_PASSWORD, &handle);
    for (tries = 1; result == VL_OK; ++tries) {
        why = refusal(handle, &today, whyText, sizeof whyText);
        if (why != NULL) {
            fprintf(stderr, "License refused: %s.\n", why);
            vl_lfclose(handle);
            return 1;
        }
        result = record_last_use(handle, &today);
        /* Another copy saved first, or holds the save lock: record on the version it left, checked
         * again, since the issuer may have replaced the license meanwhile. */
        if ((result == VL_ERR_CHANGED || result == VL_ERR_LOCK) && tries < RECORD_TRIES) {
            pause_briefly();
            result = read_again(file, &handle);
            continue;
        }
        /* The file cannot be written (write-protected, a read-only folder or file system, a full
         * disk) or keeps changing. The last use is a usage field, which proves nothing (see the trust
         * model), so not recording it is no reason to refuse a good license. VL_ERR_NOT_DURABLE:
         * recorded, though a crash soon after may bring back the use before. */
        if (result != VL_OK && result != VL_ERR_NOT_DURABLE)
            fprintf(stderr, "The last use is not recorded: %s.\n", vl_errstr(result));
        vl_lfclose(handle);
        printf("Licensed.\n");
        return 0;
    }
    fprintf(stderr, "The license file %s cannot be read: %s.\n", file, vl_errstr(result));
    vl_lfclose(handle);
    return 2;
}
