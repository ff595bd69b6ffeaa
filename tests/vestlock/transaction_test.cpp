// Transactions, a new password and create-and-open: what a handle, another handle and the file on
// disk see at each point, and the codes of calls made out of order.
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include "vestlock/file_header.h"

#include <cctype>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using vestlock::FileHeader;

// Tests the library's transactions (begin, commit, rollback), rekeying and create-and-open through
// its C calls. Each case checks three views: what the handle reads, what a fresh handle or another
// process reads, and the raw bytes and folder listing on disk. The TransactionTest fixture opens a
// license, saves one value of each kind outside any transaction, and snapshots both the values and
// the bytes. It also works out `changed`, the values that kChanges yields. Parameterised tests
// pair a pending transaction with a save through another handle from kIntrusions. The refusal
// tables pair each bad call with the code it must return.
const std::string kFiftyOne(51, 'z');

// Changes of every kind that a transaction can hold, applied to the values the fixture saves;
// the fixture's `changed` is what they make.
const struct Change {
    const char *name;
    int32_t (*apply)(int32_t handle);
} kChanges[] = {
    {"setvarchar", [](int32_t h) { return vl_setvarchar(h, 1, "pending text"); }},
    {"setvarchar last", [](int32_t h) { return vl_setvarchar(h, VL_CHAR_VARIABLES, std::string(50, 'p').c_str()); }},
    {"setvarnum", [](int32_t h) { return vl_setvarnum(h, 1, -7); }},
    {"setvarnum last", [](int32_t h) { return vl_setvarnum(h, VL_NUM_VARIABLES, 2'000'000'000); }},
    {"setvardate", [](int32_t h) { return vl_setvardate(h, 1, 12, 31, 2030); }},
    {"copyadd", [](int32_t h) { return vl_copyadd(h, VL_COPY_APPEND, 88); }},
    {"copydelete", [](int32_t h) { return vl_copydelete(h, 77); }},
};

// Applies kChanges in table order and returns the first code that is not VL_OK, so an asserted
// VL_OK means every change was accepted; the order matters because 88 is appended before 77 is
// deleted.
int32_t applyAllChanges(int32_t handle)
{
    for (const Change &change : kChanges) {
        const int32_t result = change.apply(handle);
        if (result != VL_OK)
            return result;
    }
    return VL_OK;
}

class TransactionTest : public ::testing::Test {
protected:
    // Each save here is made outside a transaction, so it is written at once; `before` and
    // `beforeBytes` are taken after them, which makes them the state every later check compares
    // against.
    void SetUp() override
    {
        path = createLicense(folder);
        handle = std::make_unique<OpenHandle>(path);
        ASSERT_EQ(vl_setvarchar(*handle, 1, "kept"), VL_OK);
        ASSERT_EQ(vl_setvarnum(*handle, 1, 11), VL_OK);
        ASSERT_EQ(vl_setvardate(*handle, 1, 1, 2, 3), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, 77), VL_OK);
        before = readValues(*handle);
        beforeBytes = readBytes(path);
        // What the handle holds once every change of kChanges is made.
        changed = before;
        changed.chars[0] = "pending text";
        changed.chars[VL_CHAR_VARIABLES - 1] = std::string(50, 'p');
        changed.nums[0] = -7;
        changed.nums[VL_NUM_VARIABLES - 1] = 2'000'000'000;
        changed.dates[0] = {12, 31, 2030};
        // The fixture appended 77 and kChanges appends 88 and then deletes 77, so exactly one id,
        // 88, remains.
        changed.ids = {88};
    }

    // The file is untouched and the handle reads what it read before the transaction.
    void expectBefore()
    {
        EXPECT_EQ(readBytes(path), beforeBytes);
        // The folder must hold only the license, so no temporary or side file may be left behind
        // by a refused or dropped write.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        EXPECT_EQ(readValues(*handle), before);
    }

    TempFolder folder;
    std::string path;
    // Held by pointer so a test can close the raw handle itself through get() and then call on it
    // again.
    std::unique_ptr<OpenHandle> handle;
    LicenseValues before;
    LicenseValues changed;
    std::vector<uint8_t> beforeBytes;
};

TEST_F(TransactionTest, PendingChangesAreReadByTheHandleAndReachTheFileOnlyAtCommit)
{
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    for (const Change &change : kChanges)
        ASSERT_EQ(change.apply(*handle), VL_OK) << change.name;
    EXPECT_EQ(readValues(*handle), changed);
    EXPECT_EQ(readNum(*handle, VL_NUM_COMPUTER_COUNT), 1); // 77 deleted, 88 added
    // While the transaction is open the file's bytes stay as they were, and a fresh handle opened
    // from disk reads the old values.
    EXPECT_EQ(readBytes(path), beforeBytes);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    EXPECT_EQ(readFileValues(path), before);

    ASSERT_EQ(vl_commit(*handle), VL_OK);
    EXPECT_EQ(readValues(*handle), changed);
    EXPECT_EQ(readFileValues(path), changed);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    // The transaction is over: the next change is saved at once.
    ASSERT_EQ(vl_setvarnum(*handle, 2, 22), VL_OK);
    // A temporary handle opened from disk proves the write reached the file rather than only this
    // handle.
    EXPECT_EQ(readNum(OpenHandle(path), 2), 22);
}

TEST_F(TransactionTest, ManyChangesOfOneVariableCommitTheLast)
{
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    // Variable 3 is set 100 times, and ids 1 to 100 are appended after the fixture's 77.
    for (int32_t value = 1; value <= 100; ++value) {
        ASSERT_EQ(vl_setvarnum(*handle, 3, value), VL_OK);
        ASSERT_EQ(vl_copyadd(*handle, VL_COPY_APPEND, value), VL_OK);
    }
    // Deleting 1 to 99 leaves 77 and 100; nums[2] holds variable 3 because the arrays are indexed
    // from 0.
    for (int32_t value = 1; value <= 99; ++value)
        ASSERT_EQ(vl_copydelete(*handle, value), VL_OK);
    ASSERT_EQ(vl_commit(*handle), VL_OK);
    const LicenseValues onDisk = readFileValues(path);
    EXPECT_EQ(onDisk.nums[2], 100);
    EXPECT_EQ(onDisk.ids, std::vector<int32_t>({77, 100}));
    EXPECT_EQ(onDisk, readValues(*handle));
}

TEST_F(TransactionTest, RollbackAndCloseDropEveryPendingChange)
{
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(applyAllChanges(*handle), VL_OK);
    ASSERT_EQ(vl_rollback(*handle), VL_OK);
    expectBefore();
    // After a rollback no transaction is open, so both ending calls get VL_ERR_NO_TRANSACTION.
    EXPECT_EQ(vl_rollback(*handle), VL_ERR_NO_TRANSACTION);
    EXPECT_EQ(vl_commit(*handle), VL_ERR_NO_TRANSACTION);
    // A change after the rollback is saved at once, and only it.
    ASSERT_EQ(vl_setvarnum(*handle, 2, 22), VL_OK);
    LicenseValues expected = before;
    // nums[1] is variable 2.
    expected.nums[1] = 22;
    EXPECT_EQ(readFileValues(path), expected);

    const std::vector<uint8_t> saved = readBytes(path);
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(applyAllChanges(*handle), VL_OK);
    // Closing with changes still pending discards them, and the closed number is then unknown to
    // the library.
    EXPECT_EQ(vl_lfclose(handle->get()), VL_OK);
    EXPECT_EQ(vl_commit(handle->get()), VL_ERR_HANDLE);
    // The file keeps the bytes from before the second transaction, so a close does not commit.
    EXPECT_EQ(readBytes(path), saved);
    EXPECT_EQ(readFileValues(path), expected);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

TEST_F(TransactionTest, CallsOutOfOrderHaveTheirOwnCodesAndChangeNothing)
{
    EXPECT_EQ(vl_commit(*handle), VL_ERR_NO_TRANSACTION);
    EXPECT_EQ(vl_rollback(*handle), VL_ERR_NO_TRANSACTION);
    expectBefore();

    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(vl_setvarnum(*handle, 1, 12), VL_OK);
    // A second begin and a rekey are refused; the open transaction keeps its pending change.
    EXPECT_EQ(vl_begin(*handle), VL_ERR_TRANSACTION);
    EXPECT_EQ(vl_lfrekey(*handle, "other", VL_KDF_MIN), VL_ERR_TRANSACTION);
    EXPECT_EQ(readNum(*handle, 1), 12);
    EXPECT_EQ(readBytes(path), beforeBytes);
    // The rekey was refused, so the file still opens with the password createLicense set and not
    // with "other".
    EXPECT_EQ(openResult(path, "tulipcab"), VL_OK);
    EXPECT_EQ(openResult(path, "other"), VL_ERR_PASSWORD);
    ASSERT_EQ(vl_commit(*handle), VL_OK);
    EXPECT_EQ(readNum(OpenHandle(path), 1), 12);
    // A commit ends the transaction, so a second commit has none to end.
    EXPECT_EQ(vl_commit(*handle), VL_ERR_NO_TRANSACTION);
}

TEST_F(TransactionTest, CallsOnAnUnknownOrClosedHandleGiveTheHandleCode)
{
    int32_t closed = 0;
    ASSERT_EQ(vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, "tulipcab", &closed), VL_OK);
    ASSERT_EQ(vl_lfclose(closed), VL_OK);
    // Covers a number that was valid until closed, zero, a negative number and the largest
    // int32_t.
    for (int32_t unknown : {closed, 0, -1, 0x7fffffff}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(vl_begin(unknown), VL_ERR_HANDLE);
        EXPECT_EQ(vl_commit(unknown), VL_ERR_HANDLE);
        EXPECT_EQ(vl_rollback(unknown), VL_ERR_HANDLE);
        EXPECT_EQ(vl_lfrekey(unknown, "other", VL_KDF_MIN), VL_ERR_HANDLE);
    }
    expectBefore();
}

// Beginning and committing with nothing pending must succeed and leave the values unchanged.
TEST_F(TransactionTest, EmptyTransactionCommitsAndKeepsEveryValue)
{
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    EXPECT_EQ(vl_commit(*handle), VL_OK);
    EXPECT_EQ(readValues(*handle), before);
    EXPECT_EQ(readFileValues(path), before);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

// Calls inside a transaction that check their arguments as outside one.
const struct Refusal {
    const char *name;
    std::function<int32_t(int32_t handle)> call;
    int32_t expected;
} kRefusals[] = {
    {"setvarchar 0", [](int32_t h) { return vl_setvarchar(h, 0, "x"); }, VL_ERR_VARIABLE},
    {"setvarchar 34", [](int32_t h) { return vl_setvarchar(h, 34, "x"); }, VL_ERR_VARIABLE},
    {"setvarchar 51 bytes", [](int32_t h) { return vl_setvarchar(h, 1, kFiftyOne.c_str()); }, VL_ERR_TOO_LONG},
    {"setvarchar NULL", [](int32_t h) { return vl_setvarchar(h, 1, nullptr); }, VL_ERR_ARGUMENT},
    {"setvarnum 0", [](int32_t h) { return vl_setvarnum(h, 0, 5); }, VL_ERR_VARIABLE},
    {"setvarnum 30", [](int32_t h) { return vl_setvarnum(h, 30, 5); }, VL_ERR_VARIABLE},
    {"setvarnum 8", [](int32_t h) { return vl_setvarnum(h, VL_NUM_COMPUTER_COUNT, 0); }, VL_ERR_READ_ONLY},
    {"setvardate 0", [](int32_t h) { return vl_setvardate(h, 0, 1, 1, 1); }, VL_ERR_VARIABLE},
    {"setvardate 10", [](int32_t h) { return vl_setvardate(h, 10, 1, 1, 1); }, VL_ERR_VARIABLE},
    {"copyadd where 1", [](int32_t h) { return vl_copyadd(h, 1, 5); }, VL_ERR_ARGUMENT},
    // 77 was deleted by the pending changes: absent now, though the file still holds it.
    {"copydelete pending delete", [](int32_t h) { return vl_copydelete(h, 77); }, VL_ERR_NOT_FOUND},
    {"copydelete absent", [](int32_t h) { return vl_copydelete(h, 78); }, VL_ERR_NOT_FOUND},
    {"copyget count+1",
     [](int32_t h) {
         // The pending ids hold one entry, 88, so position 2 is one past the end.
         int32_t id;
         return vl_copyget(h, 2, &id);
     },
     VL_ERR_POSITION},
    {"lfrekey", [](int32_t h) { return vl_lfrekey(h, "other", VL_KDF_MIN); }, VL_ERR_TRANSACTION},
    {"begin", [](int32_t h) { return vl_begin(h); }, VL_ERR_TRANSACTION},
};

// After every refusal the handle must still read `changed` and the file its old bytes; the final
// commit proves that the refusals left the transaction open and intact.
TEST_F(TransactionTest, RefusedCallsInsideATransactionLeaveThePendingChangesAlone)
{
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(applyAllChanges(*handle), VL_OK);
    for (const Refusal &refusal : kRefusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(refusal.call(*handle), refusal.expected);
        EXPECT_EQ(readValues(*handle), changed);
        EXPECT_EQ(readBytes(path), beforeBytes);
    }
    ASSERT_EQ(vl_commit(*handle), VL_OK);
    EXPECT_EQ(readFileValues(path), changed);
}

TEST_F(TransactionTest, OtherHandlesSeeNothingPendingInThisProcessOrAnother)
{
    // Opened before the transaction begins, so it has already read the file's values.
    OpenHandle other(path);
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(applyAllChanges(*handle), VL_OK);
    EXPECT_EQ(readValues(other), before);

    // A forked child opens its own handle, showing that pending changes are not visible from
    // another process either.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 1 means the child could not open the file; 2 means it read something other
        // than the fixture's saved values.
        int32_t theirs = 0;
        if (vl_lfopen(path.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, "tulipcab", &theirs) != VL_OK)
            ::_exit(1);
        int32_t number = 0;
        // One byte more than the longest text, for the terminator.
        char text[VL_CHAR_MAX + 1];
        int32_t id = 0;
        const bool old = vl_getvarnum(theirs, 1, &number) == VL_OK && number == 11 &&
                         vl_getvarchar(theirs, 1, text) == VL_OK && std::string(text) == "kept" &&
                         vl_copyget(theirs, 1, &id) == VL_OK && id == 77;
        ::_exit(old ? 0 : 2);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Only a normal exit with status 0 means the child saw the old values of variable 1 and copy
    // 1.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process saw a pending change";

    ASSERT_EQ(vl_commit(*handle), VL_OK);
    // The other handle read the file before the commit; it keeps its values until it opens again.
    EXPECT_EQ(readValues(other), before);
    EXPECT_EQ(readFileValues(path), changed);
}

// Makes one change in its own transaction; returns the first failing code, or the commit's code.
int32_t commitOneChange(int32_t handle)
{
    int32_t result = vl_begin(handle);
    if (result == VL_OK)
        result = vl_setvarnum(handle, 2, 99);
    return result == VL_OK ? vl_commit(handle) : result;
}

// Ways another handle can change the file between this handle's begin and commit.
struct Intrusion {
    const char *name;
    int32_t (*save)(int32_t other);
};

const Intrusion kIntrusions[] = {
    {"setvarnum", [](int32_t o) { return vl_setvarnum(o, 2, 99); }},
    {"copyadd", [](int32_t o) { return vl_copyadd(o, VL_COPY_APPEND, 99); }},
    {"commit", commitOneChange},
    {"rekey to the same password", [](int32_t o) { return vl_lfrekey(o, "tulipcab", VL_KDF_MIN); }},
};

// Lets googletest print a parameter by its name in failure messages.
void PrintTo(const Intrusion &intrusion, std::ostream *out)
{
    *out << intrusion.name;
}

// Reuses the TransactionTest fixture so each intrusion starts from the same saved values.
class CommitAfterAnotherSaveTest : public TransactionTest, public ::testing::WithParamInterface<Intrusion> {};

TEST_P(CommitAfterAnotherSaveTest, IsRefusedAndWritesNothing)
{
    OpenHandle other(path);
    ASSERT_EQ(vl_begin(*handle), VL_OK);
    ASSERT_EQ(applyAllChanges(*handle), VL_OK);
    ASSERT_EQ(GetParam().save(other), VL_OK);
    const std::vector<uint8_t> theirs = readBytes(path);
    const LicenseValues theirValues = readValues(other);

    // The commit is refused because the file changed since this handle read it, and the bytes
    // written by the other handle stay in place.
    EXPECT_EQ(vl_commit(*handle), VL_ERR_CHANGED);
    EXPECT_EQ(readBytes(path), theirs);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    // The refused commit drops the pending changes, so the handle reads its old values rather than
    // the other handle's.
    EXPECT_EQ(readValues(*handle), before);
    // The refusal also ends the transaction.
    EXPECT_EQ(vl_commit(*handle), VL_ERR_NO_TRANSACTION);
    // What the header advises: open again and redo the transaction on the newer version.
    OpenHandle again(path);
    ASSERT_EQ(vl_begin(again), VL_OK);
    ASSERT_EQ(vl_setvarnum(again, 3, 33), VL_OK);
    ASSERT_EQ(vl_commit(again), VL_OK);
    // The reopened handle's commit lands on top of the other handle's save, so both are kept.
    LicenseValues expected = theirValues;
    expected.nums[2] = 33;
    EXPECT_EQ(readFileValues(path), expected);
}

INSTANTIATE_TEST_SUITE_P(Intrusions, CommitAfterAnotherSaveTest, ::testing::ValuesIn(kIntrusions),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST_F(TransactionTest, RekeyAfterAnotherHandlesSaveIsRefusedAndTheFileKeepsItsPassword)
{
    OpenHandle other(path);
    ASSERT_EQ(vl_setvarnum(other, 2, 99), VL_OK);
    const std::vector<uint8_t> theirs = readBytes(path);
    // A rekey checks for another handle's save just as a commit does, and is refused with the same
    // code.
    EXPECT_EQ(vl_lfrekey(*handle, "new password", VL_KDF_MIN), VL_ERR_CHANGED);
    EXPECT_EQ(readBytes(path), theirs);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    // The new password never took effect, so the file does not open with it.
    EXPECT_EQ(openResult(path, "new password"), VL_ERR_PASSWORD);
    EXPECT_EQ(readValues(*handle), before);
    // The other handle's key is still the file's, and this handle's rekey did not take.
    EXPECT_EQ(vl_setvarnum(other, 2, 100), VL_OK);
    EXPECT_EQ(readNum(OpenHandle(path), 2), 100);
}

TEST_F(TransactionTest, SaveOfAnotherHandleAfterARekeyIsRefused)
{
    OpenHandle other(path);
    ASSERT_EQ(vl_lfrekey(*handle, "new password", VL_KDF_MIN), VL_OK);
    const std::vector<uint8_t> rekeyed = readBytes(path);
    // After the rekey the other handle's view is out of date, so its direct save, its commit and
    // its own rekey are all refused.
    EXPECT_EQ(vl_setvarnum(other, 2, 99), VL_ERR_CHANGED);
    ASSERT_EQ(vl_begin(other), VL_OK);
    ASSERT_EQ(vl_setvarnum(other, 2, 99), VL_OK);
    EXPECT_EQ(vl_commit(other), VL_ERR_CHANGED);
    EXPECT_EQ(vl_lfrekey(other, "third", VL_KDF_MIN), VL_ERR_CHANGED);
    EXPECT_EQ(readBytes(path), rekeyed);
    // Nothing the other handle tried reached the file, which still holds the fixture's values
    // under the new password.
    EXPECT_EQ(readFileValues(path, "new password"), before);
}

// New passwords a rekey takes: the library refuses none, not even an empty one.
const struct NewPassword {
    const char *name;
    std::string password;
} kNewPasswords[] = {
    {"other", "new password"},           {"same", "tulipcab"}, {"empty", ""}, {"long", std::string(1000, 'k')},
    {"8-bit bytes", "p\xe4ss\xff\x01w"},
};

TEST_F(TransactionTest, RekeyChangesThePasswordAndKeepsTheValuesAndTheHandle)
{
    // Tracks the password the file has now; each step rekeys from the previous one.
    std::string current = "tulipcab";
    LicenseValues expected = before;
    // Raised before every save, so each step writes a value (101, 102, …) that differs from the
    // step before.
    int32_t number = 100;
    for (const NewPassword &next : kNewPasswords) {
        SCOPED_TRACE(next.name);
        const FileHeader oldHeader = [&] {
            FileHeader header;
            const std::vector<uint8_t> bytes = readBytes(path);
            EXPECT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), header), VL_OK);
            return header;
        }();
        ASSERT_EQ(vl_lfrekey(*handle, next.password.c_str(), VL_KDF_MIN), VL_OK);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        // Skipped for "same", where the old password is also the new one and still opens the file.
        if (next.password != current) {
            EXPECT_EQ(openResult(path, current.c_str()), VL_ERR_PASSWORD);
        }
        EXPECT_EQ(readFileValues(path, next.password.c_str()), expected);
        EXPECT_EQ(readValues(*handle), expected);
        const std::vector<uint8_t> bytes = readBytes(path);
        FileHeader header;
        ASSERT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), header), VL_OK);
        // Holds even when the password is unchanged, so a rekey always changes the header.
        EXPECT_NE(header.salt, oldHeader.salt) << "a rekey draws a new salt";
        // The handle goes on saving under the new key, alone and in a transaction.
        ASSERT_EQ(vl_setvarnum(*handle, 2, ++number), VL_OK);
        ASSERT_EQ(vl_begin(*handle), VL_OK);
        ASSERT_EQ(vl_setvarchar(*handle, 2, next.name), VL_OK);
        ASSERT_EQ(vl_commit(*handle), VL_OK);
        // Variable 2's number and text are checked through index 1.
        expected.nums[1] = number;
        expected.chars[1] = next.name;
        EXPECT_EQ(readFileValues(path, next.password.c_str()), expected);
        current = next.password;
    }
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

TEST_F(TransactionTest, RekeyWritesTheKeyStrengthItIsGiven)
{
    // Expected header values for each strength: VL_KDF_INTERACTIVE gives opslimit 2 and memlimit
    // 64 << 20, that is 67108864 bytes; VL_KDF_MIN gives 1 and 8192.
    const struct {
        int32_t strength;
        uint64_t opslimit;
        uint64_t memlimit;
    } strengths[] = {
        {VL_KDF_INTERACTIVE, 2, uint64_t{64} << 20},
        {VL_KDF_MIN, 1, 8192},
    };
    for (const auto &strength : strengths) {
        SCOPED_TRACE(strength.strength);
        // Rekeys to the same password so readFileValues can keep using the default one.
        ASSERT_EQ(vl_lfrekey(*handle, "tulipcab", strength.strength), VL_OK);
        const std::vector<uint8_t> bytes = readBytes(path);
        FileHeader header;
        ASSERT_EQ(vestlock::parseHeader(bytes.data(), bytes.size(), header), VL_OK);
        EXPECT_EQ(header.opslimit, strength.opslimit);
        EXPECT_EQ(header.memlimit, strength.memlimit);
        EXPECT_EQ(readFileValues(path), before);
    }
}

TEST_F(TransactionTest, RekeyWithBadArgumentsIsRefusedAndChangesNothing)
{
    // -1 and 4 fall outside the known strengths; VL_KDF_SENSITIVE is a known strength yet refused,
    // with its own code.
    const struct {
        const char *name;
        const char *password;
        int32_t strength;
        int32_t expected;
    } refusals[] = {
        {"NULL password", nullptr, VL_KDF_MIN, VL_ERR_ARGUMENT},
        {"strength -1", "new", -1, VL_ERR_ARGUMENT},
        {"strength 3, for key files only", "new", VL_KDF_SENSITIVE, VL_ERR_KDF_PARAMS},
        {"strength 4", "new", 4, VL_ERR_ARGUMENT},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        EXPECT_EQ(vl_lfrekey(*handle, refusal.password, refusal.strength), refusal.expected);
        // Checked after each refusal, so none of them writes to the file or changes the handle.
        expectBefore();
    }
    // The handle still saves after all the refused rekeys.
    ASSERT_EQ(vl_setvarnum(*handle, 2, 5), VL_OK);
    EXPECT_EQ(readNum(OpenHandle(path), 2), 5);
}

TEST(CreateOpen, CreatesAnEmptyPrivateFileAndAHandleThatSaves)
{
    TempFolder folder;
    const std::string path = folder.file("new.lf");
    int32_t handle = 0;
    ASSERT_EQ(vl_lfcreateopen(path.c_str(), "created", VL_KDF_MIN, &handle), VL_OK);
    EXPECT_NE(handle, 0);
    struct stat info;
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Only the permission bits are compared: read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const LicenseValues empty = readValues(handle);
    // A new file holds default values and no ids.
    EXPECT_EQ(empty, LicenseValues{});
    EXPECT_EQ(readFileValues(path, "created"), empty);

    ASSERT_EQ(vl_begin(handle), VL_OK);
    ASSERT_EQ(vl_setvarchar(handle, 1, "first customer"), VL_OK);
    ASSERT_EQ(vl_copyadd(handle, VL_COPY_APPEND, 42), VL_OK);
    ASSERT_EQ(vl_commit(handle), VL_OK);
    EXPECT_EQ(readFileValues(path, "created"), readValues(handle));
    // The new file uses the password it was created with, not the one createLicense uses.
    EXPECT_EQ(openResult(path, "tulipcab"), VL_ERR_PASSWORD);
    EXPECT_EQ(vl_lfclose(handle), VL_OK);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"new.lf"});
}

TEST(CreateOpen, RefusalLeavesNoFileAndAZeroHandle)
{
    TempFolder folder;
    const std::string existing = createLicense(folder, "existing.lf");
    const std::vector<uint8_t> existingBytes = readBytes(existing);
    const std::string fresh = folder.file("new.lf");
    const std::string noFolder = folder.file("missing/new.lf");
    const struct {
        const char *name;
        const char *file;
        const char *password;
        int32_t strength;
        int32_t expected;
    } refusals[] = {
        {"existing file", existing.c_str(), "pw", VL_KDF_MIN, VL_ERR_EXISTS},
        {"NULL file", nullptr, "pw", VL_KDF_MIN, VL_ERR_ARGUMENT},
        {"empty file name", "", "pw", VL_KDF_MIN, VL_ERR_ARGUMENT},
        {"NULL password", fresh.c_str(), nullptr, VL_KDF_MIN, VL_ERR_ARGUMENT},
        {"unknown strength", fresh.c_str(), "pw", 7, VL_ERR_ARGUMENT},
    };
    for (const auto &refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        // Set to -1 so the check below proves that a refused call writes 0 to the handle.
        int32_t handle = -1;
        EXPECT_EQ(vl_lfcreateopen(refusal.file, refusal.password, refusal.strength, &handle), refusal.expected);
        EXPECT_EQ(handle, 0);
        // No refusal may create "new.lf" or touch the existing file.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.lf"});
        EXPECT_EQ(readBytes(existing), existingBytes);
    }
    int32_t handle = -1;
    // A missing parent folder is refused; no particular code is required, only that it is not
    // VL_OK.
    EXPECT_NE(vl_lfcreateopen(noFolder.c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    EXPECT_EQ(handle, 0);
    // A null handle pointer is refused before any file is made.
    EXPECT_EQ(vl_lfcreateopen(fresh.c_str(), "pw", VL_KDF_MIN, nullptr), VL_ERR_ARGUMENT);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.lf"});
}

TEST(CreateOpen, FullHandleTableIsRefusedBeforeAnyFileIsMade)
{
    TempFolder folder;
    const std::string existing = createLicense(folder, "existing.lf");
    std::vector<int32_t> handles;
    int32_t handle = 0;
    // Opens handles until the library refuses one, with 5000 as an upper bound on the loop.
    while (vl_lfopen(existing.c_str(), VL_OPEN_RESERVED, VL_OPEN_READWRITE, "tulipcab", &handle) == VL_OK &&
           handles.size() < 5000)
        handles.push_back(handle);
    handle = -1;
    // With the table full, create-and-open must fail before making the file, not after.
    EXPECT_EQ(vl_lfcreateopen(folder.file("new.lf").c_str(), "pw", VL_KDF_MIN, &handle), VL_ERR_TOO_MANY);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"existing.lf"});
    // Freeing one slot is enough for create-and-open to succeed.
    ASSERT_EQ(vl_lfclose(handles.back()), VL_OK);
    handles.pop_back();
    ASSERT_EQ(vl_lfcreateopen(folder.file("new.lf").c_str(), "pw", VL_KDF_MIN, &handle), VL_OK);
    handles.push_back(handle);
    for (int32_t open : handles)
        EXPECT_EQ(vl_lfclose(open), VL_OK);
}

} // namespace
