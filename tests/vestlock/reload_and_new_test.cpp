// Reloading with a handle's key, new licenses written by their first save (one of their own key or
// one sharing an open handle's), and replacing the whole computer ID list.
#include "save_faults.h"
#include "support/license_fixture.h"

#include "vestlock/file_header.h"
#include "vestlock/payload_codec.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vestlock::FileHeader;

// A little of every kind, saved in one transaction; gives the commit's result.
int32_t fillAndCommit(int32_t handle, int32_t seed)
{
    // Each later step runs only while every step before it succeeded, so the result is the first
    // error met; no rollback is made here.
    int32_t result = vl_begin(handle);
    const std::string text = "customer " + std::to_string(seed);
    if (result == VL_OK)
        result = vl_setvarchar(handle, 1, text.c_str());
    if (result == VL_OK)
        result = vl_setvarnum(handle, 2, seed);
    if (result == VL_OK)
        result = vl_setvardate(handle, 9, 12, 31, 2000 + seed);
    // The ids seed, -seed, seed hold a duplicate on purpose, so the saved list has three entries
    // and a count of 3.
    for (int32_t id : {seed, -seed, seed})
        if (result == VL_OK)
            result = vl_copyadd(handle, VL_COPY_APPEND, id);
    return result == VL_OK ? vl_commit(handle) : result;
}

// The values fillAndCommit(handle, seed) leaves, as readValues reports them: each array index is
// the variable number minus one, so char 1 is chars[0], num 2 is nums[1] and date 9 is dates[8].
LicenseValues filledValues(int32_t seed)
{
    LicenseValues values;
    // Chars that fillAndCommit never sets are expected to read back as empty strings.
    values.chars.fill("");
    values.chars[0] = "customer " + std::to_string(seed);
    values.nums[1] = seed;
    // The computer count sits at index VL_NUM_COMPUTER_COUNT - 1 and follows the id list's length:
    // 3 for seed, -seed, seed.
    values.nums[VL_NUM_COMPUTER_COUNT - 1] = 3;
    values.dates[8] = {12, 31, 2000 + seed};
    values.ids = {seed, -seed, seed};
    return values;
}

// Built from filledValues(0), so num 2 is already 0; the rest that seed 0 sets (text "customer 0",
// count 3, date 12/31/2000, ids 0, 0, 0) is cleared below.
LicenseValues emptyValues()
{
    LicenseValues values = filledValues(0);
    values.chars[0].clear();
    values.nums[VL_NUM_COMPUTER_COUNT - 1] = 0;
    values.dates[8] = {0, 0, 0};
    values.ids.clear();
    return values;
}

// Puts a new file holding bytes in path's place. Written beside it first, so that the new file
// cannot get the inode of the one it replaces.
void putInPlace(const std::string &path, const std::vector<uint8_t> &bytes)
{
    // The copy is in the same folder as path, so the rename stays on one file system and replaces
    // path in one step.
    const std::string beside = path + ".copy";
    writeBytes(beside, bytes);
    // rename takes path's name away from the old inode; a handle that knew the old file sees a
    // different one afterwards.
    ASSERT_EQ(::rename(beside.c_str(), path.c_str()), 0);
}

// A parse failure is recorded as a test failure, and the header is still returned as parseHeader
// left it.
FileHeader headerOf(const std::string &path)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    FileHeader header;
    EXPECT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), header), VL_OK) << path;
    return header;
}

// Opens a file the way any reader of the format would, with libsodium alone: the documented
// header, Argon2id over the password with its salt and limits, XChaCha20-Poly1305 over the rest
// with the header as associated data. So a file that passes is one any library version reads.
::testing::AssertionResult decryptsByTheFormat(const std::string &path, const char *password, LicenseValues &values)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    FileHeader header;
    if (vestlock::parseHeader(bytes.data(), bytes.size(), header) != VL_OK)
        return ::testing::AssertionFailure() << "no header";
    // Argon2id derives a key of the AEAD's size from the password and the header's salt and
    // limits, so the same password and header always give the same key.
    unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
    if (crypto_pwhash(key, sizeof key, password, std::strlen(password), header.salt.data(), header.opslimit,
                      header.memlimit, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return ::testing::AssertionFailure() << "no key";
    // The plaintext is the bytes after the header less the authentication tag the AEAD appends.
    std::vector<uint8_t> payload(bytes.size() - FileHeader::kSize - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // The whole header is the associated data, so a change to any header byte, salt and nonce
    // included, fails decryption just as a changed ciphertext does.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(payload.data(), nullptr, nullptr, bytes.data() + FileHeader::kSize,
                                                   bytes.size() - FileHeader::kSize, bytes.data(), FileHeader::kSize,
                                                   header.nonce.data(), key) != 0)
        return ::testing::AssertionFailure() << "does not decrypt";
    // decodePayload is the only part of the library used here, and only after authentication has
    // passed.
    vestlock::LicenseContents contents;
    if (vestlock::decodePayload(payload.data(), payload.size(), contents) != VL_OK)
        return ::testing::AssertionFailure() << "payload malformed";
    // Contents map onto LicenseValues index for index; the count slot is then overwritten with the
    // id list's length, as a handle reports it.
    std::copy(contents.chars.begin(), contents.chars.end(), values.chars.begin());
    std::copy(contents.nums.begin(), contents.nums.end(), values.nums.begin());
    values.nums[VL_NUM_COMPUTER_COUNT - 1] = static_cast<int32_t>(contents.ids.size());
    std::copy(contents.dates.begin(), contents.dates.end(), values.dates.begin());
    values.ids = contents.ids;
    return ::testing::AssertionSuccess();
}

// ---- New licenses ------------------------------------------------------------------------------

TEST(NewLicense, NothingIsOnDiskUntilTheCommitWritesTheWholeFileOwnerOnly)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    // vl_lfnew returns a handle at once, but the checks below show that no file exists until the
    // first save.
    ASSERT_EQ(vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    ASSERT_NE(handle, 0);
    // A new license reads as if every value were zero or empty.
    EXPECT_EQ(readValues(handle), emptyValues());
    ASSERT_EQ(fillAndCommit(handle, 5), VL_OK);
    // Only the license is in the folder: the save left no temp file beside it.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.lf"});
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask keeps the permission, setuid, setgid and sticky bits, so 0600 means owner read and
    // write and nothing else.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(readFileValues(path, "pw"), filledValues(5));
    // From then on it is an ordinary handle: its saves replace the file, and reload works.
    ASSERT_EQ(vl_setvarnum(handle, 3, 33), VL_OK);
    // nums[2] is num variable 3: a change outside a transaction is on disk as soon as the call
    // returns.
    EXPECT_EQ(readFileValues(path, "pw").nums[2], 33);
    EXPECT_EQ(vl_lfreload(handle), VL_OK);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
}

TEST(NewLicense, BeforeItsFirstSaveNothingIsWrittenWhateverTheCalls)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    ASSERT_EQ(vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(handle, 1, 7), VL_OK);
    EXPECT_EQ(readNum(handle, 1), 7);
    // The rollback returns to the empty values the draft started with, since nothing is on disk to
    // return to.
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    EXPECT_EQ(readValues(handle), emptyValues());
    // With no file yet there is nothing to reload from, hence VL_ERR_OPEN.
    EXPECT_EQ(vl_lfreload(handle), VL_ERR_OPEN);
    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(handle, 1, 8), VL_OK);
    // Closing with the transaction still open discards the pending 8, so the folder stays empty.
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
    EXPECT_TRUE(folder.entries().empty());
}

TEST(NewLicense, AChangeOutsideATransactionCreatesTheFileWithIt)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    // An empty password is accepted, and readFileValues opens the file with it below.
    ASSERT_EQ(vl_lfnew(path.c_str(), "", VL_KDF_MIN, &handle), VL_OK);
    // Outside a transaction each change is its own save, so this first one creates the file.
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 42), VL_OK);
    EXPECT_EQ(readFileValues(path, "").ids, std::vector<int32_t>{42});
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 43), VL_OK);
    EXPECT_EQ(readFileValues(path, "").ids, (std::vector<int32_t>{42, 43}));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.lf"});
    vl_lfclose(handle);
}

TEST(NewLicense, ARekeyBeforeTheFirstSaveCreatesTheFileUnderTheNewPassword)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    ASSERT_EQ(vl_lfnew(path.c_str(), "first", VL_KDF_MIN, &handle), VL_OK);
    // The rekey is itself a save, so it writes the still-empty license for the first time, under
    // the new password only.
    ASSERT_EQ(vl_lfrekey(handle, "second", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(openResult(path, "first"), VL_ERR_PASSWORD);
    EXPECT_EQ(openResult(path, "second"), VL_OK);
    vl_lfclose(handle);
}

TEST(NewLicense, ANameTakenBeforehandIsRefusedWithAZeroHandle)
{
    TempFolder folder;
    const std::string path = createLicense(folder, "taken.lf");
    const std::vector<uint8_t> bytes = readBytes(path);
    ::symlink("nowhere", folder.file("dangling.lf").c_str());
    OpenHandle source(path);
    for (const char *name : {"taken.lf", "dangling.lf"}) {
        SCOPED_TRACE(name);
        // A non-zero start, so the check below shows the refused call wrote 0 rather than leaving
        // the handle as it was.
        int32_t handle = 77;
        EXPECT_EQ(vl_lfnew(folder.file(name).c_str(), "pw", VL_KDF_MIN, &handle), VL_ERR_EXISTS);
        EXPECT_EQ(handle, 0);
        handle = 77;
        EXPECT_EQ(vl_lfnewfrom(source, folder.file(name).c_str(), &handle), VL_ERR_EXISTS);
        EXPECT_EQ(handle, 0);
    }
    // Neither the license nor the dangling link was replaced or removed, and no new name appeared.
    EXPECT_EQ(readBytes(path), bytes);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"dangling.lf", "taken.lf"}));
}

TEST(NewLicense, ArgumentsAndHandlesAreChecked)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 77;
    // A null handle pointer is refused; handle stays 77 until the next call, which writes 0
    // through it although it too is refused.
    EXPECT_EQ(vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfnew(nullptr, "pw", VL_KDF_MIN, &handle), VL_ERR_ARGUMENT);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(vl_lfnew("", "pw", VL_KDF_MIN, &handle), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfnew(path.c_str(), nullptr, VL_KDF_MIN, &handle), VL_ERR_ARGUMENT);
    // A value no KDF level has is refused as a bad argument.
    EXPECT_EQ(vl_lfnew(path.c_str(), "pw", 17, &handle), VL_ERR_ARGUMENT);
    // A folder that does not exist is a failure to open, not a bad argument.
    EXPECT_EQ(vl_lfnew(folder.file("no such folder/new.lf").c_str(), "pw", VL_KDF_MIN, &handle), VL_ERR_OPEN);
    // 12345 is not a handle any call returned, so the source is refused and the out handle
    // cleared.
    EXPECT_EQ(vl_lfnewfrom(12345, path.c_str(), &handle), VL_ERR_HANDLE);
    EXPECT_EQ(handle, 0);
    OpenHandle source(createLicense(folder, "source.lf"));
    EXPECT_EQ(vl_lfnewfrom(source, nullptr, &handle), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfnewfrom(source, "", &handle), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfnewfrom(source, path.c_str(), nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_lfreload(12345), VL_ERR_HANDLE);
    // None of the refused calls created a file.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"source.lf"});
}

TEST(NewLicense, ANameTakenBetweenTheDraftAndItsCommitIsNeverReplaced)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    ASSERT_EQ(vl_lfnew(path.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    // Another writer takes the same name after the draft was made; the third argument is that
    // file's password.
    createLicense(folder, "new.lf", "someone else's");
    const std::vector<uint8_t> theirs = readBytes(path);
    // The first save must create the file, and it will not replace one made in the meantime.
    EXPECT_EQ(fillAndCommit(handle, 3), VL_ERR_EXISTS);
    EXPECT_EQ(readBytes(path), theirs);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.lf"});
    // As after any failed commit: the handle holds what it held before vl_begin, and nothing is pending.
    EXPECT_EQ(readValues(handle), emptyValues());
    EXPECT_EQ(vl_commit(handle), VL_ERR_NO_TRANSACTION);
    // Once the name is free again, the same handle creates its file.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    // The retry succeeds, so the failed commit left the draft able to save again.
    ASSERT_EQ(fillAndCommit(handle, 3), VL_OK);
    EXPECT_EQ(readFileValues(path, "pw"), filledValues(3));
    vl_lfclose(handle);
}

TEST(NewLicense, CommitsWithoutTheFolderSyncThenOneSyncServesThemAll)
{
    // Counts occurrences of FsyncFolder in the save trace, searching again from one character past
    // each match.
    const auto folderSyncs = [](const std::string &trace) {
        std::size_t count = 0;
        for (std::size_t at = trace.find("FsyncFolder"); at != std::string::npos;
             at = trace.find("FsyncFolder", at + 1))
            ++count;
        return count;
    };
    TempFolder folder;
    std::vector<int32_t> handles(4);
    for (std::size_t i = 0; i < handles.size(); ++i)
        ASSERT_EQ(vl_lfnew(folder.file("n" + std::to_string(i) + ".lf").c_str(), "pw", VL_KDF_MIN, &handles[i]), VL_OK);
    {
        // An empty list of steps injects no failure; the object is used only for its trace of save
        // steps.
        SaveFaults steps(std::vector<int>{});
        for (std::size_t i = 0; i < handles.size(); ++i) {
            // The second half as where the file system has no unnamed files: a named temp file.
            if (i == handles.size() / 2)
                steps.refuseUnnamedFiles();
            ASSERT_EQ(vl_begin(handles[i]), VL_OK);
            ASSERT_EQ(vl_setvarnum(handles[i], 2, static_cast<int32_t>(i)), VL_OK);
            // Creating each new file this way skips the folder sync, as the count of 0 below shows
            // for all four.
            ASSERT_EQ(vl_commitnosync(handles[i]), VL_OK);
        }
        EXPECT_EQ(folderSyncs(steps.trace()), 0u) << steps.trace();
        // One sync of the folder serves all four new names, whichever kind of temp file made them.
        ASSERT_EQ(vl_syncfolder(folder.path().c_str()), VL_OK);
        EXPECT_EQ(folderSyncs(steps.trace()), 1u) << steps.trace();
    }
    // No named temp file from the second half is left behind.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"n0.lf", "n1.lf", "n2.lf", "n3.lf"}));
    for (std::size_t i = 0; i < handles.size(); ++i)
        EXPECT_EQ(readFileValues(folder.file("n" + std::to_string(i) + ".lf"), "pw").nums[1], static_cast<int32_t>(i));

    // A commit that saves over an existing file is durable before it returns, as vl_commit's.
    {
        SaveFaults steps(std::vector<int>{});
        ASSERT_EQ(vl_begin(handles[0]), VL_OK);
        ASSERT_EQ(vl_setvarnum(handles[0], 2, 7), VL_OK);
        ASSERT_EQ(vl_commitnosync(handles[0]), VL_OK);
        // Saving over an existing file syncs the folder once even through vl_commitnosync.
        EXPECT_EQ(folderSyncs(steps.trace()), 1u) << steps.trace();
    }
    // Its failures are vl_commit's: a name taken meanwhile, no transaction, no handle.
    int32_t late = 0;
    ASSERT_EQ(vl_lfnew(folder.file("late.lf").c_str(), "pw", VL_KDF_MIN, &late), VL_OK);
    createLicense(folder, "late.lf", "someone else's");
    ASSERT_EQ(vl_begin(late), VL_OK);
    ASSERT_EQ(vl_setvarnum(late, 2, 9), VL_OK);
    // The name was taken after the draft, so the commit is refused and the handle falls back to
    // its values before vl_begin.
    EXPECT_EQ(vl_commitnosync(late), VL_ERR_EXISTS);
    EXPECT_EQ(readValues(late), emptyValues());
    // The refused commit ended the transaction, so a second one finds none.
    EXPECT_EQ(vl_commitnosync(late), VL_ERR_NO_TRANSACTION);
    EXPECT_EQ(vl_commitnosync(123456), VL_ERR_HANDLE);
    for (int32_t handle : handles)
        vl_lfclose(handle);
    vl_lfclose(late);
}

TEST(NewLicense, SyncFolderNamesItsFailures)
{
    TempFolder folder;
    const std::string file = createLicense(folder, "a.lf");
    struct Case {
        const char *name;
        const char *folder;
        int fault; // errno made to fail the folder's sync, 0 for none
        int32_t expected;
    };
    // Each case names the folder given, an injected errno for the folder's sync, and the result
    // expected.
    const Case cases[] = {
        {"synced", folder.path().c_str(), 0, VL_OK},
        {"null", nullptr, 0, VL_ERR_ARGUMENT},
        {"empty", "", 0, VL_ERR_ARGUMENT},
        {"no such folder", "/no/such/folder", 0, VL_ERR_OPEN},
        {"a file, not a folder", file.c_str(), 0, VL_ERR_OPEN},
        {"the sync fails", folder.path().c_str(), EIO, VL_ERR_WRITE},
        {"no space to sync", folder.path().c_str(), ENOSPC, VL_ERR_DISK_FULL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The injected failure lives only for one pass: it is emplaced when the case names an
        // errno and removed when faults goes out of scope.
        std::optional<SaveFaults> faults;
        if (c.fault != 0)
            faults.emplace(SaveStep::FsyncFolder, SaveFaults::Mode::Always, c.fault);
        EXPECT_EQ(vl_syncfolder(c.folder), c.expected);
    }
}

TEST(NewLicenseFrom, SharesThePasswordAndKeyAndIsAnOrdinaryFile)
{
    TempFolder folder;
    const std::string sourcePath = createLicense(folder, "source.lf", "shared");
    OpenHandle source(sourcePath, "shared");
    ASSERT_EQ(vl_setvarnum(source, 1, 99), VL_OK);
    // The source may be inside a transaction; it is only read and keeps its pending change.
    ASSERT_EQ(vl_begin(source), VL_OK);
    ASSERT_EQ(vl_setvarnum(source, 1, 100), VL_OK);

    const std::string path = folder.file("copy.lf");
    int32_t handle = 0;
    // The source's pending change is not saved by this; only its password and key are taken.
    ASSERT_EQ(vl_lfnewfrom(source, path.c_str(), &handle), VL_OK);
    EXPECT_EQ(readValues(handle), emptyValues()) << "a new license starts empty, not with the source's values";
    ASSERT_EQ(fillAndCommit(handle, 8), VL_OK);
    // The new license's commit left the source's open transaction and its pending 100 alone.
    EXPECT_EQ(readNum(source, 1), 100);
    ASSERT_EQ(vl_commit(source), VL_OK);

    EXPECT_EQ(readFileValues(path, "shared"), filledValues(8));
    // Only the shared password opens the new file.
    EXPECT_EQ(openResult(path, "other"), VL_ERR_PASSWORD);
    LicenseValues byTheFormat;
    // Decrypting with libsodium alone shows that the key the new file shares is derived from the
    // password and its header, like any file's.
    ASSERT_TRUE(decryptsByTheFormat(path, "shared", byTheFormat));
    EXPECT_EQ(byTheFormat, filledValues(8));

    // The same bytes as a file that vl_lfcreate makes, but for the salt shared with the source
    // and every save's own nonce.
    const std::string plain = folder.file("plain.lf");
    ASSERT_EQ(vl_lfcreate(plain.c_str(), "shared", VL_KDF_MIN), VL_OK);
    {
        OpenHandle filled(plain, "shared");
        ASSERT_EQ(fillAndCommit(filled, 8), VL_OK);
    }
    // Three headers: the new file's, a vl_lfcreate file's with the same contents, and the
    // source's.
    const FileHeader made = headerOf(path), expected = headerOf(plain), sourceHeader = headerOf(sourcePath);
    EXPECT_EQ(readBytes(path).size(), readBytes(plain).size());
    EXPECT_EQ(made.version, expected.version);
    EXPECT_EQ(made.kdfAlgorithm, expected.kdfAlgorithm);
    EXPECT_EQ(made.opslimit, expected.opslimit);
    EXPECT_EQ(made.memlimit, expected.memlimit);
    // The salt is the source's, which is what lets one derived key serve both files, while the
    // nonce is each save's own.
    EXPECT_EQ(made.salt, sourceHeader.salt);
    EXPECT_NE(made.salt, expected.salt);
    EXPECT_NE(made.nonce, sourceHeader.nonce);

    // The two files go their own ways: a new password for one leaves the other under the shared one.
    ASSERT_EQ(vl_lfrekey(handle, "its own", VL_KDF_MIN), VL_OK);
    EXPECT_EQ(openResult(sourcePath, "shared"), VL_OK);
    EXPECT_EQ(openResult(path, "its own"), VL_OK);
    vl_lfclose(handle);
}

TEST(NewLicenseFrom, AChainOfNewFilesAllOpenWithTheOnePassword)
{
    TempFolder folder;
    int32_t first = 0;
    // This first draft is never saved, yet it serves as the source of the chain.
    ASSERT_EQ(vl_lfnew(folder.file("0.lf").c_str(), "shared", VL_KDF_MIN, &first), VL_OK);
    int32_t source = first;
    for (int32_t i = 1; i <= 5; ++i) {
        int32_t next = 0;
        // The source need not be on disk yet either.
        ASSERT_EQ(vl_lfnewfrom(source, folder.file(std::to_string(i) + ".lf").c_str(), &next), VL_OK);
        ASSERT_EQ(fillAndCommit(next, i), VL_OK);
        // Each intermediate handle is closed once the next file is made from it; the first stays
        // open until the end.
        if (source != first)
            vl_lfclose(source);
        source = next;
    }
    vl_lfclose(source);
    vl_lfclose(first);
    EXPECT_EQ(folder.entries().size(), 5u) << "the first draft was never saved";
    for (int32_t i = 1; i <= 5; ++i)
        EXPECT_EQ(readFileValues(folder.file(std::to_string(i) + ".lf"), "shared"), filledValues(i));
}

// ---- Reload ------------------------------------------------------------------------------------

class ReloadTest : public ::testing::Test {
protected:
    // Each test starts from a license filled with seed 1 through the handle, so the handle knows
    // the file's current version.
    void SetUp() override
    {
        path = createLicense(folder);
        handle = std::make_unique<OpenHandle>(path);
        ASSERT_EQ(fillAndCommit(*handle, 1), VL_OK);
    }

    TempFolder folder;
    std::string path;
    std::unique_ptr<OpenHandle> handle;
};

TEST_F(ReloadTest, AfterAnotherWriterTheHandleReadsTheNewVersionAndSavesOverIt)
{
    const struct Case {
        const char *name;
        std::function<void(const std::string &path)> otherWriter;
        std::function<void(LicenseValues &)> expected;
    } cases[] = {
        {"another handle's set",
         [](const std::string &p) {
             // A change outside a transaction saves at once, making the file a version the
             // fixture's handle does not know.
             OpenHandle other(p);
             ASSERT_EQ(vl_setvarchar(other, 5, "theirs"), VL_OK);
         },
         [](LicenseValues &v) { v.chars[4] = "theirs"; }},
        {"another handle's commit",
         [](const std::string &p) {
             OpenHandle other(p);
             ASSERT_EQ(vl_begin(other), VL_OK);
             // Removes one id 1 from seed 1's list 1, -1, 1, leaving -1, 1.
             ASSERT_EQ(vl_copydelete(other, 1), VL_OK);
             ASSERT_EQ(vl_setvarnum(other, 4, -4), VL_OK);
             ASSERT_EQ(vl_commit(other), VL_OK);
         },
         [](LicenseValues &v) {
             v.ids = {-1, 1};
             // Two ids remain, so the count is 2.
             v.nums[VL_NUM_COMPUTER_COUNT - 1] = 2;
             v.nums[3] = -4;
         }},
        {"a copy put in the file's place", [](const std::string &p) { putInPlace(p, readBytes(p)); },
         [](LicenseValues &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from what the handle holds; each case edits it into what the other writer made.
        // Num 20 set by an earlier pass carries into the next.
        LicenseValues expected = readValues(*handle);
        c.otherWriter(path);
        c.expected(expected);
        // The handle's change is refused until it reloads: then it is made on the newer version.
        ASSERT_EQ(vl_setvarnum(*handle, 20, 20), VL_ERR_CHANGED);
        ASSERT_EQ(vl_lfreload(*handle), VL_OK);
        EXPECT_EQ(readValues(*handle), expected);
        ASSERT_EQ(vl_setvarnum(*handle, 20, 20), VL_OK);
        expected.nums[19] = 20;
        // The save kept the other writer's values and added this handle's one change.
        EXPECT_EQ(readFileValues(path), expected);
        EXPECT_EQ(readValues(*handle), expected);
        // Reloading the version it knows changes nothing.
        EXPECT_EQ(vl_lfreload(*handle), VL_OK);
        EXPECT_EQ(readValues(*handle), expected);
    }
}

TEST_F(ReloadTest, AFailedReloadLeavesTheHandleAsItWas)
{
    const LicenseValues mine = readValues(*handle);
    const std::vector<uint8_t> bytes = readBytes(path);
    const std::string moved = folder.file("moved.lf");
    // Kept alive, so that no file put in its place can get its inode again.
    ASSERT_EQ(::link(path.c_str(), folder.file("original.lf").c_str()), 0);
    const struct Case {
        const char *name;
        std::function<void()> disturb;
        std::function<void()> restore;
        int32_t expected;
    } cases[] = {
        {"the file gone", [&] { ::rename(path.c_str(), moved.c_str()); },
         [&] { ::rename(moved.c_str(), path.c_str()); }, VL_ERR_OPEN},
        {"a link in its place",
         [&] {
             ::rename(path.c_str(), moved.c_str());
             ::symlink(moved.c_str(), path.c_str());
         },
         [&] {
             ::unlink(path.c_str());
             ::rename(moved.c_str(), path.c_str());
         },
         VL_ERR_OPEN},
        {"altered bytes under the same header",
         [&] {
             // Flipping a bit of the last byte changes the encrypted part but not the header, so
             // the key is the same and only authentication fails, which is reported as a wrong
             // password.
             std::vector<uint8_t> altered = bytes;
             altered.back() ^= 1;
             putInPlace(path, altered);
         },
         [&] { putInPlace(path, bytes); }, VL_ERR_PASSWORD},
        {"not a license",
         [&] {
             // Two bytes are too short to hold a header.
             putInPlace(path, {'n', 'o'});
         },
         [&] { putInPlace(path, bytes); }, VL_ERR_NOT_LICENSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.disturb();
        EXPECT_EQ(vl_lfreload(*handle), c.expected);
        // Whatever the failure, the handle keeps the values it had before the reload.
        EXPECT_EQ(readValues(*handle), mine);
        // Renames bring back the same inode, but putInPlace writes a new one, so after the loop
        // the file in place is new to the handle.
        c.restore();
    }
    // The file in place is a new one: the handle's save is refused, and recovers by a reload.
    EXPECT_EQ(vl_setvarnum(*handle, 1, 2), VL_ERR_CHANGED);
    ASSERT_EQ(vl_lfreload(*handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(*handle, 1, 2), VL_OK);
}

TEST_F(ReloadTest, ANewPasswordGivesRekeyedAndTheHandleKeepsItsOldVersion)
{
    const LicenseValues mine = readValues(*handle);
    {
        OpenHandle other(path);
        ASSERT_EQ(vl_setvarnum(other, 1, 5), VL_OK);
        // The rekey saves value 5 under a new salt, so the file needs a key this handle lacks.
        ASSERT_EQ(vl_lfrekey(other, "new password", VL_KDF_MIN), VL_OK);
    }
    // The password changed, not only the contents, so reload refuses with VL_ERR_REKEYED and the
    // handle must be opened again.
    EXPECT_EQ(vl_lfreload(*handle), VL_ERR_REKEYED);
    EXPECT_EQ(readValues(*handle), mine);
    // The handle still holds the old version, so its saves stay refused.
    EXPECT_EQ(vl_setvarnum(*handle, 1, 6), VL_ERR_CHANGED);
    EXPECT_EQ(readFileValues(path, "new password").nums[0], 5);
    // The same password set again is a new salt too.
    OpenHandle reopened(path, "new password");
    {
        OpenHandle other(path, "new password");
        ASSERT_EQ(vl_lfrekey(other, "new password", VL_KDF_MIN), VL_OK);
    }
    // The password is the same but the salt is new, so reopened's key no longer fits the file.
    EXPECT_EQ(vl_lfreload(reopened), VL_ERR_REKEYED);
}

TEST_F(ReloadTest, InsideATransactionItIsRefusedAndThePendingChangesStay)
{
    {
        OpenHandle other(path);
        ASSERT_EQ(vl_setvarnum(other, 1, 5), VL_OK);
    }
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(*handle, 2, 77), VL_OK);
    // A reload would drop the pending change, so it is refused and the change stays visible.
    EXPECT_EQ(vl_lfreload(*handle), VL_ERR_TRANSACTION);
    EXPECT_EQ(readNum(*handle, 2), 77);
    // The commit finds the newer file and fails; the reload that follows succeeds, so no
    // transaction is left open.
    EXPECT_EQ(vl_commit(*handle), VL_ERR_CHANGED);
    // The recovery: reload, redo, save.
    ASSERT_EQ(vl_lfreload(*handle), VL_OK);
    EXPECT_EQ(readNum(*handle, 1), 5);
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(*handle, 2, 77), VL_OK);
    ASSERT_EQ(vl_commit(*handle), VL_OK);
    const LicenseValues onDisk = readFileValues(path);
    EXPECT_EQ(onDisk.nums[0], 5);
    EXPECT_EQ(onDisk.nums[1], 77);
}

// ---- Replacing the ID list ---------------------------------------------------------------------

TEST(CopyReplace, ReplacesClearsAndRefusesBadArguments)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    ASSERT_EQ(fillAndCommit(handle, 4), VL_OK);
    const int32_t ids[] = {9, 8, 9, -1};
    // Duplicates and negative ids are kept as given and in order.
    ASSERT_EQ(vl_copyreplace(handle, ids, 4), VL_OK);
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{9, 8, 9, -1}));
    // The count read by VL_NUM_COMPUTER_COUNT follows the new list's length.
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 4);
    EXPECT_EQ(readFileValues(path).ids, (std::vector<int32_t>{9, 8, 9, -1}));

    // A null list is refused when the count is non-zero, and a negative count is refused with any
    // list.
    EXPECT_EQ(vl_copyreplace(handle, nullptr, 1), VL_ERR_ARGUMENT);
    EXPECT_EQ(vl_copyreplace(handle, ids, -1), VL_ERR_ARGUMENT);
    // 0 is not a handle, so the list is checked against no handle.
    EXPECT_EQ(vl_copyreplace(0, ids, 1), VL_ERR_HANDLE);
    EXPECT_EQ(readIds(handle).size(), 4u);

    // Inside a transaction it is pending, and a rollback brings the old list back.
    ASSERT_EQ(vl_begin(handle), VL_OK);
    // A null list with a count of 0 is allowed and clears the list.
    ASSERT_EQ(vl_copyreplace(handle, nullptr, 0), VL_OK);
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 0);
    // Inside the transaction the cleared list is pending only: the file still holds four ids.
    EXPECT_EQ(readFileValues(path).ids.size(), 4u);
    ASSERT_EQ(vl_rollback(handle), VL_OK);
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{9, 8, 9, -1}));

    // With a count of 0 the list pointer is not read, and the cleared list is saved at once.
    ASSERT_EQ(vl_copyreplace(handle, ids, 0), VL_OK);
    EXPECT_TRUE(readIds(handle).empty());
    EXPECT_TRUE(readFileValues(path).ids.empty());
}

TEST(CopyReplace, AFailedSaveKeepsTheOldList)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    const int32_t old[] = {1, 2, 3};
    ASSERT_EQ(vl_copyreplace(handle, old, 3), VL_OK);
    const std::vector<uint8_t> bytes = readBytes(path);
    const int32_t replacement[] = {4};
    {
        // The file's fsync fails once during this save, so the replace reports VL_ERR_WRITE.
        SaveFaults faults(SaveStep::FsyncFile, SaveFaults::Mode::Once);
        EXPECT_EQ(vl_copyreplace(handle, replacement, 1), VL_ERR_WRITE);
    }
    // Handle, count and file all keep the list from before the failed replace.
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 3);
    EXPECT_EQ(readBytes(path), bytes);
}

// Lists large enough that the handle keeps its save buffers and the replaced list's storage from
// one call to the next: every version is saved whole, whatever the length before it, and a failed
// save before or after its rename leaves the list and file of the version before.
TEST(CopyReplace, LargeListsOfChangingLengthsAreSavedWholeAndFailedSavesKeepTheOldList)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    // list(length, first) gives first, first + 3, first + 6 and so on; list(3, 9) is 9, 12, 15.
    const auto list = [](int32_t length, int32_t first) {
        std::vector<int32_t> ids(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            ids[static_cast<size_t>(i)] = first + 3 * i;
        return ids;
    };
    const struct {
        const char *what;
        std::vector<int32_t> ids;
        bool fails;
        SaveStep step;
    } steps[] = {
        {"a large list", list(60'000, 1), false, {}},
        {"a shorter one", list(50'000, 7), false, {}},
        {"a longer one, failing before its rename", list(70'000, 2), true, SaveStep::FsyncFile},
        {"the same, failing after its rename", list(70'000, 2), true, SaveStep::FsyncFolder},
        {"the longer one", list(70'000, 2), false, {}},
        {"one of the same length", list(70'000, 5), false, {}},
        {"a short one", list(3, 9), false, {}},
        {"a large one again, failing before its rename", list(60'000, 4), true, SaveStep::FsyncFile},
        {"a large one again", list(60'000, 4), false, {}},
    };
    std::vector<int32_t> saved;
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        const std::vector<uint8_t> before = readBytes(path);
        // A failed step leaves saved at the list before it, and the file's bytes must match those
        // read before the call.
        if (step.fails) {
            SaveFaults faults(step.step, SaveFaults::Mode::Once);
            EXPECT_EQ(vl_copyreplace(handle, step.ids.data(), static_cast<int32_t>(step.ids.size())), VL_ERR_WRITE);
            EXPECT_EQ(readBytes(path), before);
        } else {
            ASSERT_EQ(vl_copyreplace(handle, step.ids.data(), static_cast<int32_t>(step.ids.size())), VL_OK);
            // Only a successful replace moves saved on to the new list.
            saved = step.ids;
        }
        // After every step, failed or not, handle, count and file must all agree on the last saved
        // list.
        EXPECT_EQ(readIds(handle), saved);
        EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), static_cast<int32_t>(saved.size()));
        EXPECT_EQ(readFileValues(path).ids, saved);
    }
    // A save of another value writes the list as it is through the same buffers.
    ASSERT_EQ(vl_setvarnum(handle, 1, 17), VL_OK);
    // The list written by this save is the last successful one, not a failed step's.
    const LicenseValues onDisk = readFileValues(path);
    EXPECT_EQ(onDisk.nums[0], 17);
    EXPECT_EQ(onDisk.ids, saved);
}

TEST(CopyReplace, AMillionIdsAreReplacedAndClearedInOneSaveEach)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    // Ids are i * 7, the largest 6'999'993, well inside int32_t.
    std::vector<int32_t> many(1'000'000);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = static_cast<int32_t>(i * 7);
    ASSERT_EQ(vl_copyreplace(handle, many.data(), static_cast<int32_t>(many.size())), VL_OK);
    int32_t last = 0;
    // Positions start at 1, so 1'000'000 is the last id.
    ASSERT_EQ(vl_copyget(handle, 1'000'000, &last), VL_OK);
    EXPECT_EQ(last, 999'999 * 7);
    {
        // A fresh handle reads the count from disk, so the million ids were saved by the one
        // replace.
        OpenHandle fresh(path);
        EXPECT_EQ(readNum(fresh, VL_NUM_COMPUTER_COUNT), 1'000'000);
    }
    // Clearing a list this long is a single replace with a count of 0.
    ASSERT_EQ(vl_copyreplace(handle, nullptr, 0), VL_OK);
    EXPECT_EQ(readFileValues(path).ids, std::vector<int32_t>{});
}

} // namespace
