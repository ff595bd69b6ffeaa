/*
 * Tests the sealed portfolio file. A saved portfolio reopens only with its password, is owner-only
 * on disk and shows no passwords in its raw bytes. Each kind of damaged or foreign content is
 * refused with its own StoreError and reason. A save is refused if another instance has saved
 * since this one loaded, and creating a portfolio never overwrites a file. The minimum seal
 * strength is refused once the test environment variable is removed. openAt opens a path and keeps
 * only the outcome.
 */
#include "portfolio_fixture.h"

#include "portfolio/sealed_image.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

using SealedFile = PortfolioFolder;

// The storage is dropped on return; only the error and reason are kept.
StoreOutcome openAt(const std::string &path, const char *password)
{
    std::unique_ptr<SealedFileStorage> storage;
    return SealedFileStorage::open(path, password, storage);
}

TEST_F(SealedFile, WhatIsSavedOpensAgainWithItsPasswordOnly)
{
    auto made = makePortfolio();
    auto opened = openPortfolio();
    ASSERT_TRUE(opened);
    std::vector<std::string> folders;
    ASSERT_TRUE(opened->folders(folders).ok());
    EXPECT_EQ(folders, std::vector<std::string>{licenseFolder()});
    std::vector<KnownPassword> passwords;
    ASSERT_TRUE(opened->passwords(passwords).ok());
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_EQ(passwords[0].secret.view(), licensePassword);

    struct stat info {};
    ASSERT_EQ(stat(portfolioPath().c_str(), &info), 0);
    // 0600 gives read and write to the owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The passwords are sealed: neither shows in the file.
    const std::vector<uint8_t> bytes = readBytes(portfolioPath());
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find(licensePassword), std::string::npos);
    EXPECT_EQ(text.find("licenses"), std::string::npos);

    // A different password is reported as WrongPassword, not as damage.
    const StoreOutcome wrong = openAt(portfolioPath(), "another password");
    EXPECT_EQ(wrong.error, StoreError::WrongPassword);
    EXPECT_NE(wrong.reason.find("wrong password"), std::string::npos) << wrong.reason;
}

// Each byte range of the header or body spoilt in its own way is refused with its own reason.
TEST_F(SealedFile, ASpoiltOrForeignFileIsRefusedWithItsReason)
{
    makePortfolio();
    const std::vector<uint8_t> good = readBytes(portfolioPath());
    // Each case changes one copy of the good bytes at a single offset.
    const auto withByte = [&](std::size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    // Keeps only the first size bytes of the good file.
    const auto cut = [&](std::size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    auto longer = good;
    longer.push_back(0);
    const std::string foreign = "[License]\nCompany=ACME\n";
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        StoreError error;
        const char *reason;
    };
    // The offsets follow the header fields the case names give: byte 8 is the format, 27 the
    // memory limit, 30 the salt and 44 the generation. A flipped bit in the salt, the generation
    // or the last sealed byte is expected to be reported as WrongPassword with "altered".
    const Case cases[] = {
        {"empty", {}, StoreError::NotPortfolio, "not a portfolio file"},
        {"foreign text", {foreign.begin(), foreign.end()}, StoreError::NotPortfolio, "not a portfolio file"},
        {"cut in the header", cut(40), StoreError::Truncated, "header is cut short"},
        {"cut in the sealed data", cut(good.size() - 10), StoreError::Truncated, "truncated"},
        {"a byte after the sealed data", longer, StoreError::Damaged, "bytes follow"},
        {"format 2", withByte(8, 2), StoreError::NewerFormat, "newer version"},
        {"format 0", withByte(8, 0), StoreError::Damaged, "damaged"},
        {"memory limit out of range", withByte(27, 0x40), StoreError::Damaged, "key parameters"},
        {"salt altered", withByte(30, good[30] ^ 1), StoreError::WrongPassword, "altered"},
        {"generation altered", withByte(44, good[44] ^ 1), StoreError::WrongPassword, "altered"},
        {"sealed data altered", withByte(good.size() - 1, good.back() ^ 1), StoreError::WrongPassword, "altered"},
    };
    for (const Case &c : cases) {
        // Every case overwrites the same path and then opens it with the right password.
        writeBytes(portfolioPath(), c.bytes);
        const StoreOutcome opened = openAt(portfolioPath(), portfolioPassword);
        EXPECT_EQ(opened.error, c.error) << c.what << ": " << opened.reason;
        EXPECT_NE(opened.reason.find(c.reason), std::string::npos) << c.what << ": " << opened.reason;
    }
    // A missing path is NotFound, while the folder itself is NotPortfolio.
    EXPECT_EQ(openAt(temp.file("none"), portfolioPassword).error, StoreError::NotFound);
    EXPECT_EQ(openAt(temp.path(), portfolioPassword).error, StoreError::NotPortfolio);
}

TEST_F(SealedFile, ASaveAfterAnotherProgramsSaveIsRefusedUntilReloaded)
{
    makePortfolio();
    auto first = openPortfolio();
    // Both instances load the same version, so whichever saves second is behind.
    auto second = openPortfolio();
    ASSERT_TRUE(first && second);
    bool added = false;
    ASSERT_TRUE(first->watch("/first", added).ok());
    ASSERT_TRUE(first->save().ok());

    ASSERT_TRUE(second->watch("/second", added).ok());
    const StoreOutcome refused = second->save();
    // second loaded its copy before first saved, so its plain save is refused.
    EXPECT_EQ(refused.error, StoreError::Changed) << refused.reason;
    std::vector<std::string> folders;
    ASSERT_TRUE(openPortfolio()->folders(folders).ok());
    // The file still holds only first's change.
    EXPECT_EQ(folders, (std::vector<std::string>{"/first", licenseFolder()}));

    // With its change to make again, the save reloads the newer version and keeps both.
    const StoreOutcome saved = second->save([&] { return second->watch("/second", added); });
    EXPECT_TRUE(saved.ok()) << saved.reason;
    ASSERT_TRUE(openPortfolio()->folders(folders).ok());
    EXPECT_EQ(folders, (std::vector<std::string>{"/first", "/second", licenseFolder()}));
    // The first is now behind in turn.
    EXPECT_EQ(first->save().error, StoreError::Changed);
}

TEST_F(SealedFile, ANewPortfolioNeverReplacesAFile)
{
    writeBytes(portfolioPath(), {'k', 'e', 'e', 'p'});
    std::unique_ptr<SealedFileStorage> storage;
    // An existing file at the path is refused at creation.
    EXPECT_EQ(SealedFileStorage::create(portfolioPath(), portfolioPassword, SealStrength::Minimum, storage).error,
              StoreError::Exists);

    // A file made between the portfolio's making and its first save is kept too.
    const std::string later = temp.file("later");
    ASSERT_TRUE(SealedFileStorage::create(later, portfolioPassword, SealStrength::Minimum, storage).ok());
    writeBytes(later, {'k', 'e', 'e', 'p'});
    // The check is made again at the first save, and the file made in between is left as it was.
    EXPECT_EQ(storage->save().error, StoreError::Exists);
    EXPECT_EQ(readBytes(later), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    // The sorted listing shows a lock file left beside the portfolio.
    EXPECT_EQ(temp.entries(), (std::vector<std::string>{"later", "later.lock", "portfolio"}));
}

TEST_F(SealedFile, TheMinimumStrengthIsForTestsOnly)
{
    makePortfolio();
    // With the variable removed, the minimum strength is refused both when creating a file and
    // when opening the fixture's file.
    unsetenv("VESTLOCK_TEST_STRENGTH");
    std::unique_ptr<SealedFileStorage> storage;
    EXPECT_EQ(SealedFileStorage::create(temp.file("weak"), portfolioPassword, SealStrength::Minimum, storage).error,
              StoreError::WeakStrength);
    EXPECT_EQ(openAt(portfolioPath(), portfolioPassword).error, StoreError::WeakStrength);
}

} // namespace
