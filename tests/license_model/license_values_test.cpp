// Every value of a handle read at once, and changes made in one transaction: what the window's
// New License from This One and the tool's show, diff and apply rest on.
#include "license_model/license_changes.h"
#include "license_model/license_values.h"
#include "support/license_fixture.h"

#include <gtest/gtest.h>

namespace {

// Writes the sample through writeLicenseValues, then reads it back twice: once through the handle
// and once from the file on disk. A value kept only in memory would fail the second comparison.
TEST(LicenseValuesModel, WrittenValuesReadBackWithAndWithoutIds)
{
    TempFolder folder;
    OpenHandle handle(createLicense(folder));
    const LicenseValues sample = sampleValues();
    ASSERT_EQ(writeLicenseValues(handle, sample), VL_OK);

    LicenseValues read;
    ASSERT_EQ(readLicenseValues(handle, true, read), VL_OK);
    EXPECT_EQ(read, sample);
    EXPECT_EQ(readFileValues(folder.file("test.lf")), sample); // on disk, as the library alone reads it

    // With false as the second argument, ids comes back empty. nums still holds the computer-ID
    // count of 3, at index VL_NUM_COMPUTER_COUNT - 1, so the count is read either way.
    ASSERT_EQ(readLicenseValues(handle, false, read), VL_OK);
    EXPECT_TRUE(read.ids.empty());
    EXPECT_EQ(read.nums[VL_NUM_COMPUTER_COUNT - 1], 3);
}

TEST(LicenseValuesModel, AFailedWriteLeavesTheFileAsItWasAndGivesTheFirstRefusal)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    fillValues(handle, sampleValues());
    const std::vector<uint8_t> before = readBytes(path);

    LicenseValues tooLong = sampleValues();
    // The only bad value is one character past VL_CHAR_MAX in slot 4. The write must refuse with
    // VL_ERR_TOO_LONG, and the bytes on disk and the handle's values must stay as fillValues left
    // them.
    tooLong.chars[4] = std::string(VL_CHAR_MAX + 1, 'z');
    EXPECT_EQ(writeLicenseValues(handle, tooLong), VL_ERR_TOO_LONG);
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readValues(handle), sampleValues());
}

TEST(LicenseChangesModel, EveryRefusalIsListedAndNothingIsKept)
{
    TempFolder folder;
    const std::string path = createLicense(folder);
    OpenHandle handle(path);
    fillValues(handle, sampleValues());
    const std::vector<uint8_t> before = readBytes(path);

    LicenseChanges changes;
    FieldValue company;
    std::string why;
    // The character value is valid, but the ID removal and the count change both fail.
    // applyChanges still returns VL_OK as its code, gives the first failure separately and lists
    // each problem, so the valid change is dropped with them.
    ASSERT_TRUE(valueFromText({FieldKind::Character, 1}, "ACME", company, why)) << why;
    changes.set(company);
    changes.removeIds = {{4242, 3}};
    // The last member of the count, 5, and the second member of the removed ID, 3, come back as
    // the problems' lines.
    changes.idCount = FieldValue{kComputerIdCountField, "", 9, {}, 5};
    const ApplyResult result = applyChanges(handle, changes);
    EXPECT_EQ(result.code, VL_OK);
    EXPECT_EQ(result.firstFailure, VL_ERR_NOT_FOUND);
    ASSERT_EQ(result.problems.size(), 2u);
    EXPECT_EQ(result.problems[0].line, 3);
    EXPECT_EQ(result.problems[0].message, "computer ID 4242 is not in the file's list");
    EXPECT_EQ(result.problems[1].line, 5);
    EXPECT_EQ(result.problems[1].where, "num.8 Number of Computer IDs Authorized");
    EXPECT_EQ(readBytes(path), before);
    EXPECT_EQ(readValues(handle), sampleValues());
}

TEST(LicenseChangesModel, ReplacedIdsAndTheirCountAreOneSave)
{
    TempFolder folder;
    OpenHandle handle(createLicense(folder));
    fillValues(handle, sampleValues());

    LicenseChanges changes;
    // replaceIds drops the old list and keeps the duplicate 5 twice. The count of 2 goes into the
    // same save, so no problem is reported.
    changes.replaceIds = true;
    changes.addIds = {{5, 0}, {5, 0}};
    changes.idCount = FieldValue{kComputerIdCountField, "", 2, {}, 0};
    const ApplyResult result = applyChanges(handle, changes);
    EXPECT_EQ(result.code, VL_OK);
    EXPECT_TRUE(result.problems.empty());
    EXPECT_EQ(readIds(handle), (std::vector<int32_t>{5, 5}));
}

} // namespace
