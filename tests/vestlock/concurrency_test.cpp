// Several handles, processes and threads on one license: no lost update, no torn read, and a
// closed handle never reaches the license that reuses its slot.
#include "support/license_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(TwoHandles, SecondWriterAfterTheFirstsSaveIsRefusedAndTheFileKeepsTheFirstValue)
{
    const struct {
        const char *name;
        int32_t (*write)(int32_t handle, int32_t value);
    } writes[] = {
        {"setvarnum", [](int32_t h, int32_t v) { return vl_setvarnum(h, 1, v); }},
        {"setvarchar", [](int32_t h, int32_t v) { return vl_setvarchar(h, 1, std::to_string(v).c_str()); }},
        {"setvardate", [](int32_t h, int32_t v) { return vl_setvardate(h, 1, v, v, v); }},
        {"copyadd", [](int32_t h, int32_t v) { return vl_copyadd(h, VL_COPY_APPEND, v); }},
    };
    for (const auto &write : writes) {
        SCOPED_TRACE(write.name);
        TempFolder folder;
        const std::string path = createLicense(folder);
        OpenHandle first(path), second(path);
        // The first handle's save changes the file the second handle opened, so the second
        // handle's save, which comes later, is refused.
        ASSERT_EQ(write.write(first, 1), VL_OK);
        const std::vector<uint8_t> afterFirst = readBytes(path);
        EXPECT_EQ(write.write(second, 2), VL_ERR_CHANGED);
        // The refused save leaves the file exactly as the first save wrote it, with no temp file
        // beside test.lf.
        EXPECT_EQ(readBytes(path), afterFirst);
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
        // The refused handle still shows what it read; the first goes on saving.
        EXPECT_EQ(readNum(second, 1), 0);
        EXPECT_EQ(readChar(second, 1), "");
        EXPECT_TRUE(readIds(second).empty());
        // The first handle's own save kept its view in step with the file, so it can save again,
        // and a handle opened afterwards also saves.
        EXPECT_EQ(write.write(first, 3), VL_OK);
        OpenHandle reopened(path);
        EXPECT_EQ(write.write(reopened, 4), VL_OK);
    }
}

TEST(TwoHandles, FileReplacedOrRemovedBehindTheHandleIsNotOverwritten)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    // With the file removed, the refused save does not create it again, so the folder stays empty.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_EQ(vl_setvarnum(handle, 1, 5), VL_ERR_CHANGED);
    EXPECT_TRUE(folder.entries().empty());
    // Another license put in its place is not this handle's file either.
    createLicense(folder);
    const std::vector<uint8_t> other = readBytes(path);
    EXPECT_EQ(vl_setvarnum(handle, 1, 5), VL_ERR_CHANGED);
    EXPECT_EQ(readBytes(path), other);
    // Nor is a named pipe, and the save does not wait for it to be written.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(callBesidePipe(path, [&] { return vl_setvarnum(handle, 1, 5); }), VL_ERR_CHANGED);
    // The FIFO is still the only entry, and three refused saves leave the handle's variable 1 at
    // 0.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
    EXPECT_EQ(readNum(handle, 1), 0);
}

// Runs body in a child process and gives its exit status.
template <typename Body> int inChild(Body body)
{
    // The child ends with _exit, so it runs no atexit handlers and does not flush stdio buffers
    // copied from the parent.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(body());
    int status = -1;
    ::waitpid(child, &status, 0);
    // A child that did not exit normally, for example one killed by a signal, gives 100, which no
    // body here returns.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(TwoProcesses, WriterInTheOtherProcessWinsAndOursIsRefused)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle ours(path);
    // The child opens its own handle after ours and saves 111 first; it returns 1 if the open
    // fails and 2 if the save is refused.
    const int childStatus = inChild([&] {
        int32_t theirs = 0;
        if (vl_lfopen(path.c_str(), 0, 1, "tulipcab", &theirs) != VL_OK)
            return 1;
        return vl_setvarnum(theirs, 1, 111) == VL_OK ? 0 : 2;
    });
    ASSERT_EQ(childStatus, 0);
    // ours was opened before the child's save, so it is refused, and a fresh handle reads the
    // child's 111.
    EXPECT_EQ(vl_setvarnum(ours, 1, 222), VL_ERR_CHANGED);
    OpenHandle reopened(path);
    EXPECT_EQ(readNum(reopened, 1), 111);
}

TEST(TwoProcesses, ConcurrentAddersWhoReopenOnChangeLoseNoUpdate)
{
    // The IDs are p * 100 + added, so they are all distinct: process 2 adds 200 to 205, and 3 × 6
    // = 18 IDs in all.
    constexpr int kProcesses = 3;
    constexpr int kAddsEach = 6;
    TempFolder folder;
    const std::string path = createLicense(folder);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            // Adds its IDs; a refused save means another process saved first: read again, retry.
            int added = 0;
            // Each pass opens a fresh handle that sees the other processes' saves, and adds until
            // a save is refused. added counts only saves that landed, so a refused ID is added
            // again with the same value on the next handle.
            while (added < kAddsEach) {
                int32_t handle = 0;
                if (vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle) != VL_OK)
                    ::_exit(1);
                int32_t result = VL_OK;
                while (added < kAddsEach && result == VL_OK) {
                    result = vl_copyadd(handle, VL_COPY_APPEND, p * 100 + added);
                    if (result == VL_OK)
                        ++added;
                }
                vl_lfclose(handle);
                // Any result other than VL_OK or VL_ERR_CHANGED ends the child with 2; exit 1
                // means the open failed.
                if (result != VL_OK && result != VL_ERR_CHANGED)
                    ::_exit(2);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    OpenHandle handle(path);
    std::vector<int32_t> ids = readIds(handle);
    std::sort(ids.begin(), ids.end());
    std::vector<int32_t> expected;
    for (int p = 0; p < kProcesses; ++p) {
        for (int i = 0; i < kAddsEach; ++i)
            expected.push_back(p * 100 + i);
    }
    // The sorted list must be exactly 0..5, 100..105 and 200..205: a lost update would drop an ID,
    // and a doubled add would repeat one.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"test.lf"});
}

TEST(Threads, ReadersSeeOnlyValuesThatWereWrittenWhole)
{
    TempFolder folder;
    OpenHandle handle(createLicense(folder));
    // Value k is a text whose letter gives its length, and the date (k, k, k): a read that mixes
    // two writes shows as a mismatch.
    const auto text = [](int k) {
        // text(k) has length 50 - k % 26 in letter 'a' + k % 26. For example, k = 3 gives 47 'd's,
        // so the first letter predicts the whole string.
        return std::string(static_cast<size_t>(50 - k % 26), static_cast<char>('a' + k % 26));
    };
    // Seeding k = 0 before the readers start means an empty read can only be a fault. The empty
    // check comes first, so read[0] is never taken on an empty string.
    ASSERT_EQ(vl_setvarchar(handle, 7, text(0).c_str()), VL_OK);
    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                char buffer[VL_CHAR_MAX + 1];
                int32_t month, day, year;
                // A failed get counts as torn and skips the reads counter.
                if (vl_getvarchar(handle, 7, buffer) != VL_OK ||
                    vl_getvardate(handle, 7, &month, &day, &year) != VL_OK) {
                    ++torn;
                    continue;
                }
                const std::string read = buffer;
                // read[0] - 'a' recovers k % 26. Text and date come from separate calls, so each
                // is checked only against itself: the text against text(), the date by its three
                // fields being equal.
                if (read.empty() || read != text(read[0] - 'a') || month != day || day != year)
                    ++torn;
                ++reads;
            }
        });
    }
    for (int k = 1; k <= 60; ++k) {
        ASSERT_EQ(vl_setvarchar(handle, 7, text(k).c_str()), VL_OK);
        ASSERT_EQ(vl_setvardate(handle, 7, k, k, k), VL_OK);
    }
    // The readers finish their current pass and stop; reads > 0 below keeps the torn check from
    // passing when no reads were done.
    done = true;
    for (auto &reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // The last write was k = 60: 60 % 26 = 8, so 42 'i's.
    EXPECT_EQ(readChar(handle, 7), text(60));
}

TEST(Threads, WritersOnOneHandleAreSerialisedAndAllSaved)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    std::vector<std::thread> writers;
    for (int t = 0; t < 3; ++t) {
        // t is copied because the loop variable changes; each of the 3 threads appends t * 10 + i
        // five times.
        writers.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(vl_copyadd(handle, VL_COPY_APPEND, t * 10 + i), VL_OK);
        });
    }
    for (auto &writer : writers)
        writer.join();
    // 15 = 3 × 5, so no append overwrote another in memory; the reopened handle checks that the
    // saves hold all 15 on disk.
    EXPECT_EQ(readNum(handle, VL_NUM_COMPUTER_COUNT), 15);
    OpenHandle reopened(path);
    std::vector<int32_t> ids = readIds(reopened);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, std::vector<int32_t>({0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24}));
}

TEST(Handles, ClosedHandleDoesNotReachTheLicenseThatReusesItsSlot)
{
    TempFolder folder;
    const std::string first = createLicense(folder, "first.lf");
    const std::string second = createLicense(folder, "second.lf");
    int32_t stale = 0;
    ASSERT_EQ(vl_lfopen(first.c_str(), 0, 1, "tulipcab", &stale), VL_OK);
    ASSERT_EQ(vl_lfclose(stale), VL_OK);
    // Open and close until the slot of the closed handle is in use again.
    int32_t reused = 0;
    for (int attempt = 0; attempt < 5000; ++attempt) {
        int32_t handle = 0;
        ASSERT_EQ(vl_lfopen(second.c_str(), 0, 1, "tulipcab", &handle), VL_OK);
        // A handle number is never handed out twice, even after its close.
        ASSERT_NE(handle, stale);
        // The test treats handles equal in their low ten bits as sharing a slot; for example,
        // 0x0403 and 0x0803 XOR to 0x0C00, which is divisible by 1024.
        if ((handle ^ stale) % 1024 == 0) {
            reused = handle;
            break;
        }
        // Closing frees the slot again for the next open.
        ASSERT_EQ(vl_lfclose(handle), VL_OK);
    }
    ASSERT_NE(reused, 0) << "slot never reused";
    ASSERT_EQ(vl_setvarnum(reused, 1, 9), VL_OK);
    int32_t value = -1;
    // Every call on the closed number is refused with VL_ERR_HANDLE, and the reused handle keeps
    // its 9.
    EXPECT_EQ(vl_getvarnum(stale, 1, &value), VL_ERR_HANDLE);
    EXPECT_EQ(vl_setvarnum(stale, 1, 10), VL_ERR_HANDLE);
    EXPECT_EQ(vl_lfclose(stale), VL_ERR_HANDLE);
    EXPECT_EQ(readNum(reused, 1), 9);
    EXPECT_EQ(vl_lfclose(reused), VL_OK);
}

TEST(Handles, TableFullIsRefusedAndFreedSlotsAreUsedAgain)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    std::vector<int32_t> handles;
    int32_t handle = 0, result = VL_OK;
    while ((result = vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle)) == VL_OK && handles.size() < 5000)
        handles.push_back(handle);
    EXPECT_EQ(result, VL_ERR_TOO_MANY);
    // A refused open sets the handle to 0.
    EXPECT_EQ(handle, 0);
    // At least 64 handles fit before the table is full.
    EXPECT_GE(handles.size(), 64u);
    // Closing one handle frees a slot, so the next open succeeds.
    ASSERT_EQ(vl_lfclose(handles.back()), VL_OK);
    handles.pop_back();
    ASSERT_EQ(vl_lfopen(path.c_str(), 0, 1, "tulipcab", &handle), VL_OK);
    handles.push_back(handle);
    for (int32_t open : handles)
        EXPECT_EQ(vl_lfclose(open), VL_OK);
}

} // namespace
