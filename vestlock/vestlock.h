/*
 * vestlock - password-protected license files.
 *
 * A license file holds 33 character variables (at most 50 bytes each), 29 number variables
 * (signed 32-bit), 9 date variables (three signed 32-bit integers: month, day, year, stored as
 * given, never checked against a calendar) and a list of authorized computer IDs (signed 32-bit,
 * in insertion order, duplicates allowed). Number variable 8 is the length of that list. The file
 * is encrypted and authenticated; the key is derived from the password with Argon2id.
 *
 * This header is read from top to bottom, in the order a program needs its parts:
 *    1. Conventions and result codes (vl_errstr)
 *    2. Opening, reloading and closing (vl_lfopen, vl_lfreload, vl_lfclose)
 *    3. Reading (vl_getvar*, vl_copyget)
 *    4. Writing, and what every save guarantees (vl_setvar*, vl_copyadd, vl_copydelete,
 *       vl_copyreplace)
 *    5. Transactions (vl_begin, vl_commit, vl_commitnosync, vl_syncfolder, vl_rollback)
 *    6. Creating license files (vl_lfcreate, vl_lfcreateopen, vl_lfnew, vl_lfnewfrom)
 *    7. Changing the password (vl_lfrekey)
 *    8. Issuer keys (vl_key*)
 *    9. Signing and verifying (vl_keyattach, vl_sign, vl_verify, vl_verifyproduct, vl_signed*,
 *       vl_signerid), and what a signature does not stop
 *   10. This computer's ID and code (vl_machineid, vl_machinecode, vl_code*, vl_checkcomputer)
 *   11. Opening with a derived key (vl_lfkeyidentity, vl_lfcopykey, vl_lfopenkey)
 *   12. Version (vl_version)
 * How a save keeps its guarantees (temp files, unnamed new files, locks, network shares, owners)
 * is told in docs/saving.md of the source tree, which the Debian package libvestlock-dev installs
 * as /usr/share/doc/libvestlock-dev/saving.md.gz.
 */
#ifndef VESTLOCK_H
#define VESTLOCK_H

#include <stdint.h>

#if defined(_WIN32)
#  if defined(VESTLOCK_BUILD)
#    define VL_API __declspec(dllexport)
#  else
#    define VL_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define VL_API __attribute__((visibility("default")))
#else
#  define VL_API
#endif

/* Marks a call whose result tells the caller something it must act on: whether the file opened,
 * a value was read or saved, a key was made. A compiler that knows the attribute warns where such
 * a result is dropped. Cleanup calls (vl_lfclose, vl_rollback, vl_keyclose, vl_keydetach) are not
 * marked: their failure leaves nothing to do. In C++ a cast to void still discards a result on
 * purpose; GCC's C attribute allows no such cast, so C code uses the result. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#  define VL_MUST_CHECK [[nodiscard]]
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L
#  define VL_MUST_CHECK [[nodiscard]]
#elif defined(__GNUC__)
#  define VL_MUST_CHECK __attribute__((warn_unused_result))
#else
#  define VL_MUST_CHECK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== 1. Conventions and result codes ==============================================================
 *
 *  - Every call but vl_errstr and vl_version returns a 32-bit result: VL_OK (1) on success,
 *    otherwise one of the negative codes below. No call ever returns 0.
 *  - Success is 1, not 0: the programs this library serves were written against an earlier
 *    library binding that returned 1 for success, and they test a result with "== 1". Keeping 1,
 *    with only negative codes for failures, lets them run unchanged.
 *  - Texts are NUL-terminated 8-bit strings, passed in the caller's encoding and stored as bytes.
 *  - Handles are non-zero 32-bit values. A handle that is unknown or already closed gives
 *    VL_ERR_HANDLE.
 *  - All calls may be made from several threads at once; calls on one handle are serialised.
 *  - Outputs are written only on success unless a call says otherwise.
 *  - "Since" notes give the library version that brought a call or a code; a call without one
 *    is in every version (1.0.0 on).
 */

/* Result codes: the one list of them. Every failure has its own code in -1 .. -99. */
#define VL_OK 1                   /* success */
#define VL_ERR_HANDLE (-1)        /* handle unknown or already closed */
#define VL_ERR_ARGUMENT (-2)      /* NULL pointer, empty file name, or a fixed argument not as documented */
#define VL_ERR_VARIABLE (-3)      /* variable number outside the range of its kind */
#define VL_ERR_TOO_LONG (-4)      /* character value longer than VL_CHAR_MAX bytes; nothing stored */
#define VL_ERR_READ_ONLY (-5)     /* number variable 8 is the list's length and cannot be set */
#define VL_ERR_POSITION (-6)      /* list position outside 1 .. count */
#define VL_ERR_NOT_FOUND (-7)     /* computer ID not in the list */
#define VL_ERR_OPEN (-8)          /* the file cannot be opened or read */
#define VL_ERR_NOT_LICENSE (-9)   /* the file is not a license file */
#define VL_ERR_NEWER_FORMAT (-10) /* the file was written by a newer format version */
#define VL_ERR_PASSWORD (-11)     /* wrong password, or the file was altered */
#define VL_ERR_DAMAGED (-12)      /* the file is truncated or its content is malformed */
#define VL_ERR_KDF_PARAMS (-13)   /* key derivation parameters out of the accepted range */
#define VL_ERR_NO_MEMORY (-14)    /* out of memory, or guarded memory could not be allocated */
#define VL_ERR_WRITE (-15)        /* the file could not be saved; the old version is kept (see "Saving") */
#define VL_ERR_CHANGED (-16)      /* the file changed on disk since this handle read it; not saved */
#define VL_ERR_EXISTS (-17)       /* the name of a file to be made is taken already (vl_lfcreate...) */
#define VL_ERR_CRYPTO (-18)       /* the crypto library could not be initialised */
#define VL_ERR_TOO_MANY (-19)     /* too many open handles, or the list is full */
#define VL_ERR_LOCK (-20)         /* the save lock could not be taken */
/* Since 1.1.0 */
#define VL_ERR_TRANSACTION (-21)     /* a transaction is open on this handle (vl_begin, vl_lfrekey) */
#define VL_ERR_NO_TRANSACTION (-22)  /* vl_commit or vl_rollback without an open transaction */
#define VL_ERR_DISK_FULL (-23)       /* not saved: no space left on the disk, or the user's quota is used up */
#define VL_ERR_PERMISSION (-24)      /* not saved: permission denied in the file's folder */
#define VL_ERR_READ_ONLY_FS (-25)    /* not saved: the file lies on a read-only file system */
#define VL_ERR_WRITE_PROTECTED (-26) /* not saved: the user may not write the file itself (e.g. chmod 400) */
#define VL_ERR_NOT_DURABLE (-27)     /* the new version is in place and the handle holds it, but the system
                                        could not confirm that it reached the disk (see "Saving") */
/* Since 1.2.0 */
#define VL_ERR_REKEYED (-28)                /* vl_lfreload: the file was given a new password since this handle read it */
#define VL_ERR_NOT_SIGNED (-29)             /* the license file is not signed by an issuer key */
#define VL_ERR_OTHER_KEY (-30)              /* the license file is signed by another issuer key than the one given */
#define VL_ERR_CHANGED_AFTER_SIGNING (-31)  /* an issuer's field was changed after the license was signed */
#define VL_ERR_ISSUER_FIELD (-32)           /* the file is signed and the handle has no issuer key: only usage
                                               fields may change; nothing stored */
#define VL_ERR_MALFORMED_KEY (-33)          /* the public key text is malformed, mistyped or cut short */
#define VL_ERR_KEY_PASSPHRASE (-34)         /* wrong passphrase, or the key file was altered */
#define VL_ERR_NOT_KEY_FILE (-35)           /* the file is not an issuer key file, or it is truncated */
#define VL_ERR_NO_KEY (-36)                 /* no issuer key is attached to this handle */
#define VL_ERR_NO_MACHINE_ID (-37)          /* this computer's machine identity cannot be read */
/* Since 1.3.0 */
#define VL_ERR_OTHER_PRODUCT (-38)    /* signed by the key given, but for another product (or for none) */
#define VL_ERR_EARLIER_VERSION (-39)  /* made by a 1.2 library: a signature that names no product, serial or
                                         signing time, or a key file whose public half needs the passphrase */
#define VL_ERR_RESIGN (-40)           /* vl_keyattach: the license is signed by another key, or was changed
                                         after signing; re-signing it must be asked for (VL_ATTACH_RESIGN) */
#define VL_ERR_WEAK_PASSPHRASE (-41)  /* a key passphrase shorter than VL_KEY_PASSPHRASE_MIN characters */
#define VL_ERR_MALFORMED_CODE (-42)   /* the computer code text is malformed, mistyped or cut short */
#define VL_ERR_OTHER_COMPUTER (-43)   /* the license lists this computer's ID with another computer's code */
#define VL_ERR_NO_COMPUTER_CODE (-44) /* the license lists this computer's ID without a computer code, and a
                                         code was required (VL_CHECK_CODE_REQUIRED) */

/* Static English text for a result code; never NULL (unknown codes give a generic text). It is the
 * one call besides vl_version that returns no result code. */
VL_API const char *vl_errstr(int32_t code);

/* ==== 2. Opening, reloading and closing ============================================================ */

/* Fixed arguments of vl_lfopen; any other value gives VL_ERR_ARGUMENT. */
#define VL_OPEN_RESERVED 0  /* second argument of vl_lfopen: reserved, must be 0 */
#define VL_OPEN_READWRITE 1 /* third argument of vl_lfopen: open mode, read and write */

/*
 * Opens a license file.
 *   file      path of the license file
 *   reserved  VL_OPEN_RESERVED (0)
 *   mode      VL_OPEN_READWRITE (1)
 *   password  the file's password; may be empty, not NULL
 *   handle    receives the new handle
 * After a failure *handle is 0 (when handle is not NULL).
 */
VL_MUST_CHECK VL_API int32_t vl_lfopen(const char *file, int32_t reserved, int32_t mode, const char *password,
                                       int32_t *handle);

/*
 * Reads the file's current version into the handle (since 1.2.0), with the key the handle already
 * holds: no password and no key derivation, so it costs a read and a decryption. This is how a
 * caller recovers from VL_ERR_CHANGED: vl_lfreload, make the change again on the newer values, save.
 * After VL_OK the handle's reads show the file's values and its next save replaces that version.
 * A file that is still the version the handle knows is not read again.
 * After any failure the handle is as it was (values, key, and the version its saves check).
 *   VL_ERR_REKEYED      the file's salt or key strength differ from the handle's: it was given a
 *                       new password (vl_lfrekey) since; open it again with the password.
 *   VL_ERR_TRANSACTION  a transaction is open; the pending changes are kept.
 *   VL_ERR_OPEN         the file is gone, cannot be read, or a symbolic link is in its place
 *                       (a handle saves to the file it opened and does not follow a new link);
 *                       also for a handle from vl_lfnew or vl_lfnewfrom before its first save.
 *   VL_ERR_NOT_LICENSE, VL_ERR_NEWER_FORMAT, VL_ERR_DAMAGED, VL_ERR_KDF_PARAMS, VL_ERR_PASSWORD
 *                       as for vl_lfopen (VL_ERR_PASSWORD: the bytes were altered), VL_ERR_NO_MEMORY.
 */
VL_MUST_CHECK VL_API int32_t vl_lfreload(int32_t handle);

/* Closes a handle and wipes its key. Closing an unknown or closed handle is harmless
 * (VL_ERR_HANDLE, nothing else happens). An open transaction is rolled back. */
VL_API int32_t vl_lfclose(int32_t handle);

/* ==== 3. Reading ==================================================================================
 *
 * Reads never touch the disk: they give the values the handle holds (inside a transaction, with
 * its pending changes).
 */

/* Variable ranges, 1-based within each kind. */
#define VL_CHAR_VARIABLES 33
#define VL_NUM_VARIABLES 29
#define VL_DATE_VARIABLES 9
/* Bytes of a character value, without its terminating NUL; buffers hold VL_CHAR_MAX + 1. */
#define VL_CHAR_MAX 50
/* Number variable that holds the count of authorized computer IDs (read-only). */
#define VL_NUM_COMPUTER_COUNT 8

/* Copies character variable 1..33 with its NUL into buffer, which must hold VL_CHAR_MAX + 1 bytes;
 * the bytes after the NUL are set to NUL too. After a failure the buffer is left untouched. */
VL_MUST_CHECK VL_API int32_t vl_getvarchar(int32_t handle, int32_t variable, char *buffer);

/* Reads number variable 1..29 into *value. After a failure *value is left untouched. */
VL_MUST_CHECK VL_API int32_t vl_getvarnum(int32_t handle, int32_t variable, int32_t *value);

/* Reads date variable 1..9. After a failure the three outputs are left untouched. */
VL_MUST_CHECK VL_API int32_t vl_getvardate(int32_t handle, int32_t variable, int32_t *month, int32_t *day,
                                           int32_t *year);

/* Reads the computer ID at position 1..count. After a failure *id is left untouched. */
VL_MUST_CHECK VL_API int32_t vl_copyget(int32_t handle, int32_t position, int32_t *id);

/* ==== 4. Writing, and what every save guarantees ===================================================
 *
 * Every call that changes a value (vl_setvarchar, vl_setvarnum, vl_setvardate, vl_copyadd,
 * vl_copydelete, vl_copyreplace, vl_codeadd) writes the whole file durably before it returns VL_OK; inside a
 * transaction (section 5) it changes only the handle's state in memory, and vl_commit saves.
 *
 * Saving. What every save (these calls, vl_commit, vl_commitnosync, vl_lfrekey, vl_sign, and the
 * first save of a handle from vl_lfnew or vl_lfnewfrom) guarantees; docs/saving.md tells how:
 *  - All or nothing: after a crash at any moment the file holds the old version or the new one,
 *    whole, never a mix; a new file is there whole or not at all.
 *  - A failed save (VL_ERR_WRITE, VL_ERR_DISK_FULL, VL_ERR_PERMISSION, VL_ERR_READ_ONLY_FS,
 *    VL_ERR_WRITE_PROTECTED, VL_ERR_CHANGED, VL_ERR_LOCK, VL_ERR_NO_MEMORY) saved nothing: the file
 *    is the old version byte for byte, the handle keeps its old values and may save again. Only
 *    when the folder could not be synced after the rename may a crash soon after still bring back
 *    either version.
 *  - VL_ERR_NOT_DURABLE: the new version is in place and the handle holds it, but a crash soon
 *    after may bring back the old version; the file's next successful save makes it durable.
 *  - A save replaces the file: hard links to it keep the old version, and a symbolic link is
 *    followed once, when the file is opened. The owner, group and permission bits are kept where
 *    the saving user may set them; other attributes are not.
 *  - A save never overwrites a change it has not seen: when the file changed on disk since the
 *    handle read it, the save gives VL_ERR_CHANGED (vl_lfreload, then make the change again).
 *  - Writers on one file, in any processes or threads, are serialised by a save lock, so no update
 *    is lost: on local file systems, and on NFS with working locks when every writer runs Linux.
 *    On other network shares keep to one writer at a time.
 *  - A file the user may not write is refused before any work (VL_ERR_WRITE_PROTECTED,
 *    VL_ERR_READ_ONLY_FS); it can still be opened and read.
 */

/* Fixed argument of vl_copyadd; any other value gives VL_ERR_ARGUMENT. */
#define VL_COPY_APPEND 0    /* second argument of vl_copyadd: append at the end of the list */

/* Stores character variable 1..33 durably. A text longer than VL_CHAR_MAX bytes is refused
 * (VL_ERR_TOO_LONG), never cut. After any failure but VL_ERR_NOT_DURABLE the variable keeps its old value. */
VL_MUST_CHECK VL_API int32_t vl_setvarchar(int32_t handle, int32_t variable, const char *text);

/* Stores number variable 1..29 durably; variable 8 gives VL_ERR_READ_ONLY.
 * After any failure but VL_ERR_NOT_DURABLE the variable keeps its old value. */
VL_MUST_CHECK VL_API int32_t vl_setvarnum(int32_t handle, int32_t variable, int32_t value);

/* Stores date variable 1..9 durably, the three integers as given.
 * After any failure but VL_ERR_NOT_DURABLE the variable keeps its old value. */
VL_MUST_CHECK VL_API int32_t vl_setvardate(int32_t handle, int32_t variable, int32_t month, int32_t day,
                                           int32_t year);

/* Appends a computer ID (duplicates allowed) durably. where must be VL_COPY_APPEND (0).
 * After any failure but VL_ERR_NOT_DURABLE the list is unchanged. */
VL_MUST_CHECK VL_API int32_t vl_copyadd(int32_t handle, int32_t where, int32_t id);

/* Removes the first occurrence of a computer ID durably; VL_ERR_NOT_FOUND when absent.
 * After any failure but VL_ERR_NOT_DURABLE the list is unchanged. */
VL_MUST_CHECK VL_API int32_t vl_copydelete(int32_t handle, int32_t id);

/*
 * Makes the computer ID list exactly ids[0 .. count-1], in that order, durably (or pending inside
 * a transaction), in time linear in the old and the new length; count 0 clears the list (ids may
 * then be NULL). Since 1.2.0. VL_ERR_ARGUMENT for a negative count or a NULL ids with a positive
 * count, VL_ERR_TOO_MANY for a list beyond the bound, VL_ERR_ISSUER_FIELD when the list would
 * change on a signed license through a handle without its key. After any failure but
 * VL_ERR_NOT_DURABLE the list is unchanged.
 */
VL_MUST_CHECK VL_API int32_t vl_copyreplace(int32_t handle, const int32_t *ids, int32_t count);

/* ==== 5. Transactions (since 1.1.0) ================================================================
 *
 * In the manner of an embedded database's BEGIN / COMMIT / ROLLBACK.
 *
 * After vl_begin, vl_setvarchar, vl_setvarnum, vl_setvardate, vl_copyadd, vl_copydelete and
 * vl_copyreplace on that handle change only the handle's state in memory and return VL_OK without
 * touching the disk; reads on the handle (vl_getvar*, vl_copyget, number variable 8) see the
 * pending changes. Each call still checks its arguments as outside a transaction (VL_ERR_VARIABLE,
 * VL_ERR_TOO_LONG, VL_ERR_READ_ONLY, VL_ERR_NOT_FOUND...); a refused call changes nothing and
 * leaves the other pending changes in place. Other handles on the same file, in this process or
 * another, see nothing of a pending transaction.
 */

/* Starts a transaction on handle. VL_ERR_TRANSACTION when one is open already (it stays open). */
VL_MUST_CHECK VL_API int32_t vl_begin(int32_t handle);

/*
 * Writes every pending change of the open transaction in one durable save, with the same
 * changed-on-disk check as any save, and ends the transaction.
 * After VL_OK the file holds all the changes. After any failure (VL_ERR_CHANGED, VL_ERR_WRITE,
 * VL_ERR_LOCK, VL_ERR_NO_MEMORY...) nothing was written: the file is the old version byte for byte,
 * the handle's state is what it was before vl_begin and the transaction is over. A caller then
 * either gives up or, for VL_ERR_CHANGED, reads the newer version with vl_lfreload (since 1.2.0;
 * before, by closing the handle and opening the file again) and redoes the transaction on it.
 * VL_ERR_NO_TRANSACTION when none is open.
 * VL_ERR_NOT_DURABLE: the changes are in the file and the handle keeps them, the transaction is
 * over, but the save's durability was not confirmed (see "Saving").
 */
VL_MUST_CHECK VL_API int32_t vl_commit(int32_t handle);

/*
 * Many new files for the cost of one folder sync (since 1.2.0). vl_commitnosync is vl_commit,
 * except where the commit creates the file of a handle from vl_lfnew or vl_lfnewfrom: then it
 * returns once the whole file is synced and linked to its name, before syncing the folder. The
 * handle is from then on like one from vl_lfopen, and the file opens and reads as any other; but
 * until vl_syncfolder of its folder returns VL_OK, a crash of the system (power loss, a kernel
 * failure; not a crash of the process) may lose the new name, and the file with it. It never
 * leaves a part of a file: after any crash the name holds the whole file or nothing. A caller that
 * makes many files commits each with vl_commitnosync, then calls vl_syncfolder once, and counts
 * the files as made only after it. Where the commit saves over an existing file, it is durable
 * before the call returns, as with vl_commit. Every failure, and the handle's state after it, is
 * as for vl_commit.
 */
VL_MUST_CHECK VL_API int32_t vl_commitnosync(int32_t handle);

/*
 * Syncs folder (a path to it), which makes durable every name that vl_commitnosync gave a file in
 * it before this call (since 1.2.0). VL_OK; VL_ERR_ARGUMENT for NULL or an empty path; VL_ERR_OPEN
 * when there is no such folder; otherwise the cause (VL_ERR_PERMISSION, VL_ERR_WRITE, ...): the
 * names may then not survive a crash of the system, while the files are whole and in place until
 * then. Harmless to call at any time.
 */
VL_MUST_CHECK VL_API int32_t vl_syncfolder(const char *folder);

/* Drops every pending change and ends the transaction; the handle's state is as before vl_begin.
 * VL_ERR_NO_TRANSACTION when none is open. vl_lfclose rolls an open transaction back. */
VL_API int32_t vl_rollback(int32_t handle);

/* ==== 6. Creating license files ===================================================================
 *
 * A new file is readable and writable by its owner only (0600) and never replaces a file: a name
 * that is taken gives VL_ERR_EXISTS. A crash leaves no file under the name or the whole new file.
 */

/* Key derivation strength for vl_lfcreate, vl_lfcreateopen, vl_lfnew, vl_lfrekey, vl_keycreate and
 * vl_keycreate2; a value that is none of these gives VL_ERR_ARGUMENT. A license file is opened
 * when its limits are at most VL_KDF_MODERATE's, a key file when they are at most VL_KDF_SENSITIVE's;
 * a file that asks for more gives VL_ERR_KDF_PARAMS before any key derivation. */
#define VL_KDF_MIN 0         /* libsodium's minimum limits: only for tests and fuzzing (a key file only
                                with VESTLOCK_TEST_STRENGTH, see vl_keycreate) */
#define VL_KDF_INTERACTIVE 1 /* libsodium's INTERACTIVE limits (64 MiB); the default */
#define VL_KDF_MODERATE 2    /* libsodium's MODERATE limits (256 MiB) */
/* Since 1.3.0, for issuer key files only (vl_keycreate, vl_keycreate2): a license is opened at
 * every start of the protected program, a key file a few times a day. A license call given it
 * gives VL_ERR_KDF_PARAMS. */
#define VL_KDF_SENSITIVE 3   /* libsodium's SENSITIVE limits (1 GiB) */

/*
 * Creates a new license file, readable and writable by its owner only (0600): empty texts,
 * zero numbers, zero dates, no computer IDs. strength is one of VL_KDF_*.
 * An existing file is never replaced (VL_ERR_EXISTS). After a failure no file is left behind.
 */
VL_MUST_CHECK VL_API int32_t vl_lfcreate(const char *file, const char *password, int32_t strength);

/*
 * Creates a new license file as vl_lfcreate does and opens it, with one key derivation for both
 * (since 1.1.0). After a failure *handle is 0 (when handle is not NULL) and no file is left behind;
 * an existing file is never replaced (VL_ERR_EXISTS).
 */
VL_MUST_CHECK VL_API int32_t vl_lfcreateopen(const char *file, const char *password, int32_t strength,
                                             int32_t *handle);

/*
 * A new license file that is written by its first save, not before (since 1.2.0): the handle holds
 * an empty license (as vl_lfcreate writes it) and nothing is on disk. A change outside a
 * transaction, or vl_commit of a transaction, creates the file holding all of the handle's values
 * in one durable step, readable and writable by its owner only (0600), without ever replacing a
 * file: when the name is taken by then, that save gives VL_ERR_EXISTS. So a caller makes a whole
 * license in one save with vl_begin, the changes and vl_commit. From then on the handle is like one
 * from vl_lfopen. Until then, a failed save is like any failed save: no file, the handle keeps its
 * values from before the call (before vl_begin for vl_commit) and may save again; vl_lfclose
 * writes nothing. vl_lfrekey saves too: the file is created under the new password.
 *   file      path of the new file; its folder must exist
 *   password  may be empty, not NULL
 *   strength  VL_KDF_*; one key derivation
 *   handle    receives the new handle; 0 after a failure (when handle is not NULL)
 * VL_ERR_EXISTS when the name is taken already; VL_ERR_OPEN when the folder cannot be found.
 */
VL_MUST_CHECK VL_API int32_t vl_lfnew(const char *file, const char *password, int32_t strength, int32_t *handle);

/*
 * As vl_lfnew, but the new file gets the password of the license open on source, and with it the
 * same key: no key derivation (since 1.2.0). The new file's header carries the source's salt and
 * key strength; it is an ordinary license file that vl_lfopen opens with that password (a 1.1
 * library too). source may be inside a transaction, or itself not yet saved; it is only read, and
 * stays open.
 *
 * Why sharing the salt weakens nothing: a salt keeps one password guess from testing many files
 * at once, and files that share a password fall together anyway, since whoever finds the password
 * opens every one of them with it, whatever their salts. Distinct salts would only make the
 * issuer, who knows the password, pay a full key derivation per file. Each save still draws a
 * fresh random 192-bit nonce, so one key may seal any number of files. Files with different
 * passwords never share a salt: vl_lfcreate, vl_lfcreateopen, vl_lfnew and vl_lfrekey draw a new
 * random salt every time, and only this call copies one, always together with its key. What the
 * shared salt does show, to anyone who can read the files, is that they share a password; where
 * that matters, give each file its own vl_lfnew.
 * VL_ERR_HANDLE when source is not open; otherwise as vl_lfnew.
 */
VL_MUST_CHECK VL_API int32_t vl_lfnewfrom(int32_t source, const char *file, int32_t *handle);

/* ==== 7. Changing the password ===================================================================== */

/*
 * Writes the file again under new_password (since 1.1.0): a new salt, a new key of the given
 * strength (VL_KDF_*), one durable save with the changed-on-disk check. new_password may be empty,
 * not NULL. After VL_OK the old password is refused and the handle goes on with the new key.
 * After any failure the file is the old version byte for byte, still opened by the old password,
 * and the handle is unchanged. VL_ERR_TRANSACTION inside a transaction.
 * VL_ERR_NOT_DURABLE: the file is under the new password and the handle goes on with the new key,
 * but the save's durability was not confirmed (see "Saving").
 */
VL_MUST_CHECK VL_API int32_t vl_lfrekey(int32_t handle, const char *new_password, int32_t strength);

/* ==== 8. Issuer keys (since 1.2.0) =================================================================
 *
 * The password protects a license file only as well as the password is kept, and every copy of a
 * protected program carries it. So the issuer can also sign a license with an issuer key: an
 * Ed25519 key pair whose secret half stays in the issuer's key file, behind a passphrase, while
 * the protected program holds only the public half, as text built into it. The program can then
 * read and update its license but cannot forge one.
 *
 * What a signature stops: a customer who knows the password (and so can change any value with
 * this library or its tool) changing an issuer's field, for instance raising the allowed users,
 * moving the expiration date, or adding a computer ID to copy the license to another computer.
 * vl_verify tells the program so. What it does not stop: a program patched to skip the check or
 * to carry another public key, a clock set back to before an expiration date, or a license that
 * was signed once being used as signed (a signature cannot be withdrawn; issue an expiration date).
 * Nor does it hide anything: the values stay as secret as the password.
 *
 * Key handles are negative 32-bit values (license handles are positive), so that neither is ever
 * taken for the other; a key call given anything else gives VL_ERR_HANDLE.
 */

/* Buffer sizes, terminating NUL included: a public key text (63 characters, for instance
 * "VLK1:3F2A-91C0:" and 48 more) and a key ID ("3F2A-91C0"). */
#define VL_PUBLIC_KEY_SIZE 64
#define VL_KEY_ID_SIZE 10

/* The shortest key passphrase vl_keycreate accepts, in characters (UTF-8 code points; since 1.3.0). */
#define VL_KEY_PASSPHRASE_MIN 10

/*
 * Creates an issuer key file: a new random key pair, its secret half sealed under passphrase the
 * way a license file is sealed (Argon2id at strength; XChaCha20-Poly1305), saved durably with mode
 * 0600. An existing file is never replaced (VL_ERR_EXISTS). public_key, unless NULL, receives the
 * new key's public text (VL_PUBLIC_KEY_SIZE bytes). A key file is only as safe as its passphrase,
 * so choose a long one and a strong strength. After a failure no file is left behind and
 * public_key is untouched.
 *   strength    VL_KDF_INTERACTIVE, VL_KDF_MODERATE or VL_KDF_SENSITIVE (VL_ERR_ARGUMENT for
 *               another value). Since 1.3.0 VL_KDF_MIN gives VL_ERR_KDF_PARAMS, unless the
 *               environment variable VESTLOCK_TEST_STRENGTH is "1", which only test suites set: a
 *               key that weak falls to a guess in seconds.
 *   passphrase  not NULL; since 1.3.0 at least VL_KEY_PASSPHRASE_MIN characters, otherwise
 *               VL_ERR_WEAK_PASSPHRASE.
 * The strength and the passphrase are checked before any key derivation, and before the name is
 * looked at. Since 1.3.0 the file keeps the public half beside the sealed secret (key file format
 * 2), so vl_keyfilepublic reads it without the passphrase; a 1.2 library refuses such a file with
 * VL_ERR_NEWER_FORMAT, while this library opens the key files of 1.2 as before.
 */
VL_MUST_CHECK VL_API int32_t vl_keycreate(const char *file, const char *passphrase, int32_t strength,
                                          char *public_key);

/*
 * As vl_keycreate, and the key file names the product its signatures are for by default
 * (since 1.3.0): product is a text of 1 to VL_CHAR_MAX bytes, or NULL for none. A license handle
 * the key is attached to signs for that product unless vl_keyproduct chooses another.
 * VL_ERR_ARGUMENT for an empty product, VL_ERR_TOO_LONG for a longer one.
 */
VL_MUST_CHECK VL_API int32_t vl_keycreate2(const char *file, const char *passphrase, int32_t strength,
                                           const char *product, char *public_key);

/*
 * Reads a key file's public half without the passphrase (since 1.3.0): public_key receives its
 * public text (VL_PUBLIC_KEY_SIZE bytes) and product, unless NULL, its default product (VL_CHAR_MAX
 * + 1 bytes; "" for none). No key derivation. This is what the file says: vl_keyopen checks that it
 * belongs to the sealed secret half (an altered public half gives VL_ERR_KEY_PASSPHRASE there).
 * VL_ERR_EARLIER_VERSION for a key file made by a 1.2 library, whose public half is sealed with
 * the secret (open it, then vl_keypublic); VL_ERR_NOT_KEY_FILE, VL_ERR_OPEN, VL_ERR_NEWER_FORMAT;
 * VL_ERR_ARGUMENT for a NULL public_key. After a failure both buffers are untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_keyfilepublic(const char *file, char *public_key, char *product);

/*
 * Opens an issuer key file with its passphrase: one key derivation at the file's strength. The
 * secret key is kept in guarded memory (no access between signatures, locked against swapping
 * where the system allows it).
 * *key receives the key handle; after a failure it is 0 (when key is not NULL).
 * VL_ERR_KEY_PASSPHRASE for a wrong passphrase or an altered file (since 1.3.0 also a public half
 * that is not the sealed secret's), VL_ERR_NOT_KEY_FILE for a file that is no key file or is cut
 * short, VL_ERR_OPEN, VL_ERR_NEWER_FORMAT, VL_ERR_KDF_PARAMS for limits beyond VL_KDF_SENSITIVE's,
 * VL_ERR_NO_MEMORY. The key's default product (vl_keycreate2) goes with the handle.
 */
VL_MUST_CHECK VL_API int32_t vl_keyopen(const char *file, const char *passphrase, int32_t *key);

/*
 * Closes a key handle. The secret key is wiped once no license handle signs with it any more:
 * at once, or when the last license handle it is attached to is detached or closed.
 * VL_ERR_HANDLE for an unknown or closed key handle (harmless).
 */
VL_API int32_t vl_keyclose(int32_t key);

/* Copies the key's public text, with its NUL, into buffer (VL_PUBLIC_KEY_SIZE bytes). This is the
 * text a protected program builds in. After a failure buffer is untouched. */
VL_MUST_CHECK VL_API int32_t vl_keypublic(int32_t key, char *buffer);

/* Copies the key's ID ("3F2A-91C0"), with its NUL, into buffer (VL_KEY_ID_SIZE bytes): 32 bits of
 * a hash of the public key, to show to people; it is also part of the public key text. Two keys
 * may share an ID (one pair in 4 billion); vl_verify always compares whole keys. After a failure
 * buffer is untouched. */
VL_MUST_CHECK VL_API int32_t vl_keyid(int32_t key, char *buffer);

/* ==== 9. Signing and verifying (since 1.2.0) =======================================================
 *
 * Issuer's fields and usage fields. The signature covers every character, number and date field
 * and the computer ID list, except the usage fields: fields the protected program updates as it
 * runs. Which fields are usage fields is part of what is signed, chosen by the issuer (vl_keyusage);
 * the default set: number 2 "Expiration Count", number 4 "Number of Current Users", number 6
 * "Number of Used Installations", date 3 "Last Used Date" and date 4 "Last Used Time". The ID list,
 * and with it number variable 8, is always covered.
 *
 * Signing. A license handle with an issuer key attached (vl_keyattach) signs its values at every
 * save it makes (vl_setvarchar, vl_setvarnum, vl_setvardate, vl_copyadd, vl_copydelete,
 * vl_copyreplace, vl_codeadd, vl_commit, vl_commitnosync, vl_lfrekey, vl_sign), inside the same
 * durable save.
 * A handle without a key keeps the signature its file holds: it may change the usage fields, and
 * the signature stays valid; a change of an issuer's field is refused with VL_ERR_ISSUER_FIELD at
 * the call (inside a transaction too) before anything is stored, so the protected program cannot
 * break its own license by accident. Writing a value a field holds already is no change and is
 * allowed. vl_lfrekey keeps the signature.
 *
 * What a signature names (since 1.3.0). Besides the issuer's fields it covers the product the
 * license is for (so a license signed for one product and sealed again under another product's
 * password is told apart: vl_verifyproduct), a 64-bit serial and the time it was signed
 * (vl_signedissue), and the full-width codes of the computers it lists (section 10).
 *
 * Format. A file signed by a 1.3 library, or one that carries computer codes, is written in format
 * version 3, which 1.0 to 1.2 libraries refuse with VL_ERR_NEWER_FORMAT. A file signed by a 1.2
 * library is format version 2; a handle without a key keeps it so, and a 1.3 library opens and
 * verifies it as 1.2 did. An unsigned file without codes stays in format version 1, byte for byte
 * as 1.1 writes it, so every file an older library could open, it still opens.
 *
 * The trust model: what a program that verifies may rely on, and what it may not.
 *  - Accept a license only on VL_OK from vl_verifyproduct (or vl_verify, for a program that has
 *    one product and accepts 1.2 signatures). Every other result means the license is not the
 *    issuer's as signed, whatever the values say.
 *  - The usage fields (by default the expiration count, the numbers of current users and of used
 *    installations, the last-used date and time) are not protected: anyone with the password, which
 *    every copy of the program carries, sets them to anything, and an older copy of the file brings
 *    back older values. A count limit or a clock check built on them stops only the honest. Keep
 *    what must hold in the issuer's fields.
 *  - A replayed older version: a copy of the license file taken before a renewal or a change
 *    verifies as well as the newest, since both were signed. vl_signedissue gives the serial and
 *    the signing time: a program that keeps the newest time it saw for a serial can refuse an older
 *    one, and a program can refuse serials on a revocation list it ships.
 *  - A copied machine identity: the computer ID and code come from /etc/machine-id, which root, a
 *    container, or an unprivileged user namespace that bind-mounts another file over it sets to
 *    another computer's, and so takes that computer's ID and code. The code stops a search for an
 *    identity that merely maps onto a listed 32-bit ID (2^32 hashes, under an hour on one core);
 *    it cannot stop a copy of the identity itself.
 *  - A patched program (one that skips the check or carries another public key), and a clock set
 *    back to before an expiration date.
 *  - A leaked issuer key signs anything. There is no withdrawing it: the remedy is a program release
 *    that carries a new public key and licenses signed by the new key. During the change-over the
 *    release accepts either key (VL_OK from vl_verifyproduct with the new key, or else with the old
 *    one for serials signed before the leak), and a later release drops the old key.
 *  - A signature hides nothing: the values stay as secret as the password.
 */

/* Field kinds for vl_keyusage and vl_signedfield. */
#define VL_FIELD_CHAR 1
#define VL_FIELD_NUM 2
#define VL_FIELD_DATE 3
#define VL_FIELD_IDS 4 /* the computer ID list (variable 0); always covered by a signature */

/*
 * Attaches an issuer key to a license handle: from now on every save of the handle signs its
 * values with the key. Nothing is saved by the call itself (vl_sign saves at once). The usage fields
 * it signs with start as those of the signature the handle's values carry, or the default set for
 * an unsigned license.
 * A key attached already is replaced. Attaching is not part of a transaction: it holds from the
 * call on, and vl_rollback or a failed vl_commit leave it. After a failure nothing changed.
 * Since 1.3.0 it refuses, with VL_ERR_RESIGN, a license whose values carry a signature that does not
 * hold for the key (signed by another key, or changed after signing): signing it would vouch for
 * values the key never signed. On a handle with a key attached already, the values carry that
 * key's signature, so attaching another key is refused too. vl_keyattach2 with VL_ATTACH_RESIGN
 * does it when that is meant. A 1.2 signature by the key that holds is attached to: the next save
 * signs it anew as a 1.3 signature.
 * What the signatures of the handle name from then on (since 1.3.0):
 *  - the product: that of the signature the values carry when this key made it with a 1.3 library
 *    and it holds, otherwise the key file's default product (vl_keycreate2), otherwise none;
 *    vl_keyproduct chooses another;
 *  - the serial: likewise that of a 1.3 signature by this key that holds, so a renewed license
 *    keeps its serial; otherwise a new random 64-bit serial (a license made by vl_lfnew or
 *    vl_lfnewfrom always gets a new one);
 *  - the signing time: the time of each save that signs; until the first, that of the signature
 *    whose serial it keeps, or else the time of the call.
 */
VL_MUST_CHECK VL_API int32_t vl_keyattach(int32_t handle, int32_t key);

/* Flags of vl_keyattach2. */
#define VL_ATTACH_RESIGN 1 /* attach also to a license signed by another key or changed after signing */

/*
 * vl_keyattach with flags (since 1.3.0): 0 is vl_keyattach; VL_ATTACH_RESIGN also attaches to a
 * license whose signature does not hold for the key, which the next save then signs as it stands
 * (with a new serial and the key file's default product). Where the signature holds, the flag
 * changes nothing. VL_ERR_ARGUMENT for another flag.
 */
VL_MUST_CHECK VL_API int32_t vl_keyattach2(int32_t handle, int32_t key, int32_t flags);

/*
 * Chooses the product the handle's signatures name (since 1.3.0): a text of 1 to VL_CHAR_MAX bytes
 * (VL_ERR_ARGUMENT for an empty one or NULL, VL_ERR_TOO_LONG). Needs an attached key
 * (VL_ERR_NO_KEY). Like vl_keyusage it saves nothing and is not part of a transaction.
 */
VL_MUST_CHECK VL_API int32_t vl_keyproduct(int32_t handle, const char *product);

/*
 * Detaches the issuer key: the handle keeps the signature of its values as the key made it and
 * is from then on a handle without a key. VL_ERR_NO_KEY when none is attached;
 * VL_ERR_TRANSACTION inside a transaction (detach before vl_begin or after vl_commit). After a
 * failure nothing changed.
 */
VL_API int32_t vl_keydetach(int32_t handle);

/*
 * Chooses whether a field is a usage field of the signature the handle makes (usage 1) or is
 * covered by it (usage 0). kind is VL_FIELD_CHAR, VL_FIELD_NUM or VL_FIELD_DATE; VL_ERR_VARIABLE
 * outside the kind's range, VL_ERR_READ_ONLY for number variable 8 (covered with the ID list),
 * VL_ERR_ARGUMENT for another kind or usage. Needs an attached key (VL_ERR_NO_KEY). Like
 * vl_keyattach it saves nothing and is not part of a transaction; the next save signs with it.
 * After a failure the choice is unchanged.
 */
VL_MUST_CHECK VL_API int32_t vl_keyusage(int32_t handle, int32_t kind, int32_t variable, int32_t usage);

/*
 * Saves the handle's values at once, signed by its attached key, in one durable save with the
 * changed-on-disk check: how a license that is already written is signed. VL_ERR_NO_KEY without
 * a key, VL_ERR_TRANSACTION inside a transaction (vl_commit signs). After a failure the file is
 * the old version byte for byte (but for VL_ERR_NOT_DURABLE, see "Saving").
 */
VL_MUST_CHECK VL_API int32_t vl_sign(int32_t handle);

/*
 * Verifies the license open on handle against an issuer's public key text, as a protected
 * program does before it trusts the license:
 *   VL_OK                         signed by that key, and no issuer's field changed since
 *   VL_ERR_NOT_SIGNED             the file holds no signature
 *   VL_ERR_OTHER_KEY              signed, but by another key
 *   VL_ERR_CHANGED_AFTER_SIGNING  signed by that key, but an issuer's field was changed since
 *   VL_ERR_MALFORMED_KEY          public_key is not a whole, correct public key text (a typing
 *                                 error or a cut is caught by its checksum)
 * It checks the values the handle reads now, pending changes of a transaction included; on a
 * handle with a key attached, the signature that key gives them. It reads no file and changes
 * nothing. Refuse the license on anything but VL_OK. The program should then insist, with
 * vl_signedfield, that the fields it relies on are covered. A program that sells more than one
 * product under one key asks vl_verifyproduct instead.
 */
VL_MUST_CHECK VL_API int32_t vl_verify(int32_t handle, const char *public_key);

/*
 * Verifies the license as vl_verify does, and that its signature names product (since 1.3.0): the
 * question a protected program asks, "signed by this key for this product, unchanged since". Refuse
 * the license on anything but VL_OK.
 *   VL_OK                         signed by that key for that product, and no issuer's field changed
 *   VL_ERR_NOT_SIGNED, VL_ERR_OTHER_KEY, VL_ERR_CHANGED_AFTER_SIGNING, VL_ERR_MALFORMED_KEY
 *                                 as for vl_verify (checked first: a product text that was altered
 *                                 gives VL_ERR_CHANGED_AFTER_SIGNING)
 *   VL_ERR_OTHER_PRODUCT          signed by that key, unchanged, for another product or for none
 *   VL_ERR_EARLIER_VERSION        signed by that key, unchanged, by a 1.2 library: it names no
 *                                 product; the program decides whether to accept it
 *   VL_ERR_ARGUMENT               product NULL or empty (checked before the rest)
 */
VL_MUST_CHECK VL_API int32_t vl_verifyproduct(int32_t handle, const char *public_key, const char *product);

/* Buffer size of a serial's text, "3F2A-91C0-7B1E-04D5" (16 hexadecimal digits), with its NUL. */
#define VL_SERIAL_SIZE 20

/*
 * Copies the product the signature of the handle's license names, with its NUL, into buffer
 * (VL_CHAR_MAX + 1 bytes; "" when it names none). Since 1.3.0. Like vl_signerid it says what the
 * signature claims: trust it after VL_OK from vl_verify. VL_ERR_NOT_SIGNED for an unsigned license,
 * VL_ERR_EARLIER_VERSION for a 1.2 signature. After a failure buffer is untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_signedproduct(int32_t handle, char *buffer);

/*
 * The serial and the signing time of the handle's license (since 1.3.0): serial receives the
 * serial's text (VL_SERIAL_SIZE bytes) and *signed_at the time of signing in seconds since
 * 1970-01-01 UTC; either may be NULL. A signature keeps its serial when the same key signs the
 * license again (a renewal) and takes the time of each signing, in whole seconds, so of two
 * versions that verify, the later signed_at is the newer (two saves within a second may share
 * one). On a handle with a key attached they are what its next save signs, but for the time, which
 * is that of its last save that signed (see vl_keyattach). Trust them after VL_OK from vl_verify.
 * VL_ERR_NOT_SIGNED, VL_ERR_EARLIER_VERSION for a 1.2 signature. After a failure the outputs are
 * untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_signedissue(int32_t handle, char *serial, int64_t *signed_at);

/*
 * Tells whether a field is covered by the signature of the handle's license: *covered is 1 for an
 * issuer's field, 0 for a usage field. kind is VL_FIELD_CHAR, VL_FIELD_NUM, VL_FIELD_DATE, or
 * VL_FIELD_IDS with variable 0 for the computer ID list (always 1). VL_ERR_NOT_SIGNED for an
 * unsigned license; VL_ERR_VARIABLE or VL_ERR_ARGUMENT for a field that does not exist. After a
 * failure *covered is untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_signedfield(int32_t handle, int32_t kind, int32_t variable, int32_t *covered);

/* Copies the ID of the key that signed the handle's license ("3F2A-91C0"), with its NUL, into
 * buffer (VL_KEY_ID_SIZE bytes), for showing "Signed by issuer key 3F2A-91C0". It says who signed,
 * not that the signature holds: that is vl_verify's. On a handle with a key attached it is that
 * key, which signs the handle's values. VL_ERR_NOT_SIGNED for an unsigned license.
 * After a failure buffer is untouched. */
VL_MUST_CHECK VL_API int32_t vl_signerid(int32_t handle, char *buffer);

/* ==== 10. This computer's ID and code ============================================================= */

/*
 * This computer's ID, for the authorized computer list: a signed 32-bit number derived from the
 * system's machine identity (/etc/machine-id, made once when the system is installed) with a
 * keyed hash (BLAKE2b) under app_key, the application's own key: a text of 16 to 64 bytes that a
 * vendor chooses once for a product (random characters are best) and never changes. So the ID is
 * the same across reboots and runs, two products see different IDs for one computer, and the
 * machine identity itself never leaves the computer, as systemd advises for machine IDs.
 * How often two computers share an ID: the IDs of n computers are as good as random 32-bit
 * numbers, so a given other computer has the ID of a given one with odds of 1 in 4.3 billion, a
 * license listing k computers accepts some other computer with odds of k in 4.3 billion, and
 * among n computers some two share an ID with odds of about n * n / 8.6 billion (birthday
 * bound): 1 in 8,600 for 1,000 computers, 1 in 86 for 10,000, even odds near 77,000.
 * A copied system image (a cloned virtual machine) keeps its machine identity, and with it the ID,
 * unless the image was prepared to make a new one.
 * VL_ERR_ARGUMENT for app_key's length, VL_ERR_NO_MACHINE_ID when /etc/machine-id is missing,
 * empty, uninitialised or malformed. After a failure *id is untouched. Since 1.2.0.
 */
VL_MUST_CHECK VL_API int32_t vl_machineid(const char *app_key, int32_t *id);

/*
 * Computer codes (since 1.3.0). A 32-bit ID can be matched by search: from a leaked license, some
 * machine identity that hashes to a listed ID is found in about 2^32 tries. A computer code binds
 * the computer at full width: it carries the computer's 32-bit ID and a 128-bit keyed hash of its
 * machine identity under the same application key, and a 40-bit checksum, as text a customer pastes
 * or reads out:
 *     "VLC1-" and 40 characters of Crockford base32 in eight groups of five,
 *     e.g. "VLC1-0A1B2-C3D4E-5F6G7-H8J9K-MNPQR-STVWX-YZ012-34567"
 * Read back in any case, with the groups' dashes or blanks or neither, "O" read as "0" and "I" or
 * "L" as "1"; the checksum catches a typing error. The ID list keeps the 32-bit ID (number variable
 * 8 counts it as any other); the license keeps the code's 128 bits beside it, covered by the
 * signature like the list. When an ID leaves the list (vl_copydelete of its last occurrence,
 * vl_copyreplace without it) its codes go too.
 */

/* Buffer size of a computer code's text, with its NUL. */
#define VL_COMPUTER_CODE_SIZE 53

/* This computer's code for app_key (see vl_machineid), into code (VL_COMPUTER_CODE_SIZE bytes).
 * VL_ERR_ARGUMENT, VL_ERR_NO_MACHINE_ID as vl_machineid. After a failure code is untouched. */
VL_MUST_CHECK VL_API int32_t vl_machinecode(const char *app_key, char *code);

/* Reads a computer code's text; *id receives its 32-bit ID. VL_ERR_MALFORMED_CODE for a text that is
 * no code (a wrong length or character, a checksum that does not match; NULL too, as for a public
 * key), VL_ERR_ARGUMENT for a NULL id. After a failure *id is untouched. Needs no handle. */
VL_MUST_CHECK VL_API int32_t vl_codeparse(const char *code, int32_t *id);

/*
 * Authorizes a computer by its code, durably as vl_copyadd (or pending inside a transaction): the
 * code's ID is appended to the ID list unless it is listed already, and the code is kept beside it
 * (a code the license holds already, however typed, changes nothing and saves nothing: VL_OK, also
 * through a handle without the key). Two computers that share a 32-bit ID may both be given by
 * code. VL_ERR_MALFORMED_CODE, VL_ERR_ISSUER_FIELD on a signed license through a handle without its
 * key, VL_ERR_TOO_MANY when the ID list is full or the license holds 1,048,576 codes. After any
 * failure but VL_ERR_NOT_DURABLE the list and the codes are unchanged.
 */
VL_MUST_CHECK VL_API int32_t vl_codeadd(int32_t handle, const char *code);

/* How many computer codes the license holds, into *count. After a failure *count is untouched. */
VL_MUST_CHECK VL_API int32_t vl_codecount(int32_t handle, int32_t *count);

/* Copies the computer code at position 1..count, with its NUL, into code (VL_COMPUTER_CODE_SIZE
 * bytes), in the order they were added. VL_ERR_POSITION outside 1..count. After a failure code is
 * untouched. */
VL_MUST_CHECK VL_API int32_t vl_codeget(int32_t handle, int32_t position, char *code);

/* Flags of vl_checkcomputer. */
#define VL_CHECK_CODE_REQUIRED 1 /* an ID listed without a code does not authorize this computer */

/*
 * Whether the license authorizes this computer, as a protected program asks after vl_verifyproduct:
 *   VL_OK                    this computer's ID is listed and, where the license holds codes for
 *                            that ID, one of them is this computer's
 *   VL_ERR_NOT_FOUND         this computer's ID is not listed
 *   VL_ERR_OTHER_COMPUTER    the ID is listed, but only with the codes of other computers: a machine
 *                            identity that merely maps onto the ID
 *   VL_ERR_NO_COMPUTER_CODE  with VL_CHECK_CODE_REQUIRED: the ID is listed without a code
 *   VL_ERR_ARGUMENT, VL_ERR_NO_MACHINE_ID as vl_machineid; VL_ERR_ARGUMENT for another flag
 * flags is 0 or VL_CHECK_CODE_REQUIRED. It checks the values the handle reads now, and changes
 * nothing.
 */
VL_MUST_CHECK VL_API int32_t vl_checkcomputer(int32_t handle, const char *app_key, int32_t flags);

/* ==== 11. Opening with a derived key (since 1.3.0) ===================================================
 *
 * Every vl_lfopen derives the file's key from its password: by design that costs tens of
 * milliseconds and 64 MiB or more. A program that opens many files made with one password and
 * one salt (vl_lfnewfrom copies its source's salt, strength and key into every new file) can derive
 * the key once and open the others with it:
 *
 *     vl_lfkeyidentity(file, identity);         read the salt and strength, no derivation
 *     vl_lfopen(first, ..., password, &h);      one derivation
 *     vl_lfcopykey(h, key);                     into the caller's guarded memory
 *     vl_lfopenkey(other, key, &h2);            any file of the same identity and password
 *
 * A copied key opens every file of its identity whose password it was derived from, for good:
 * keep it as the password is kept (locked memory, wiped after use, never on disk unencrypted).
 */

/* Bytes of a key derivation's identity: the salt and the Argon2id limits of a file's header. */
#define VL_KEY_IDENTITY_SIZE 32
/* Bytes of a derived key. */
#define VL_DERIVED_KEY_SIZE 32

/*
 * Reads the identity of file's key derivation into identity (VL_KEY_IDENTITY_SIZE bytes) without
 * deriving a key: files with equal identities opened with one password have one key.
 * VL_OK, VL_ERR_ARGUMENT, VL_ERR_OPEN, VL_ERR_NOT_LICENSE, VL_ERR_NEWER_FORMAT, VL_ERR_DAMAGED
 * or VL_ERR_KDF_PARAMS; after a failure identity is untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_lfkeyidentity(const char *file, uint8_t *identity);

/*
 * Copies the key the handle's file is opened with into key (VL_DERIVED_KEY_SIZE bytes), and, when
 * identity is not NULL, the identity of its derivation (VL_KEY_IDENTITY_SIZE bytes).
 * VL_OK, VL_ERR_HANDLE or VL_ERR_ARGUMENT; after a failure key and identity are untouched.
 */
VL_MUST_CHECK VL_API int32_t vl_lfcopykey(int32_t handle, uint8_t *key, uint8_t *identity);

/*
 * Opens a license file with a key copied by vl_lfcopykey (VL_DERIVED_KEY_SIZE bytes): no key
 * derivation. The handle behaves as one from vl_lfopen, but holds no password: after the file is
 * given a new password, vl_lfreload gives VL_ERR_REKEYED. key is read during the call only; the
 * handle keeps the key in the library's guarded memory, one copy shared by the handles opened
 * with the same key while any of them is open (keeping one open makes opening many files with a
 * key cheaper).
 *   VL_ERR_PASSWORD     the key does not open the file: another password or identity, or the
 *                       file was altered
 *   VL_ERR_ARGUMENT, VL_ERR_OPEN, VL_ERR_NOT_LICENSE, VL_ERR_NEWER_FORMAT, VL_ERR_DAMAGED,
 *   VL_ERR_KDF_PARAMS, VL_ERR_NO_MEMORY, VL_ERR_TOO_MANY as for vl_lfopen
 * After a failure *handle is 0 (when handle is not NULL).
 */
VL_MUST_CHECK VL_API int32_t vl_lfopenkey(const char *file, const uint8_t *key, int32_t *handle);

/* ==== 12. Version ================================================================================== */

/* Library version: major * 1000000 + minor * 1000 + patch. */
#define VL_VERSION_MAJOR 1
#define VL_VERSION_MINOR 3
#define VL_VERSION_PATCH 0
#define VL_VERSION_NUMBER (VL_VERSION_MAJOR * 1000000 + VL_VERSION_MINOR * 1000 + VL_VERSION_PATCH)
#define VL_VERSION_STRING "1.3.0"

/* VL_VERSION_NUMBER of the library actually loaded; a number, not a result code. */
VL_API int32_t vl_version(void);

#ifdef __cplusplus
}
#endif

#endif /* VESTLOCK_H */
