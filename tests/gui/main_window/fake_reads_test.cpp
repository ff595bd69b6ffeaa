// The real library never answers a read with 0 and fails reads only all at once. This suite links
// its own vl_getvarchar, vl_getvarnum and vl_getvardate ahead of the library's, to give each kind
// of read the result a test needs, and its own vl_lfopen and vl_lfclose, for a handle they answer for.
#include "gui/kit/error_reports.h"
#include "gui/main_window/main_form.h"
#include "support/scripted_dialogs.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

namespace {

struct FakeReads {
    int32_t charResult = VL_OK;
    int32_t numberResult = VL_OK;
    int32_t dateResult = VL_OK;
} fake;

} // namespace

constexpr int32_t kFakeHandle = 7;

extern "C" int32_t vl_lfopen(const char *, int32_t, int32_t, const char *, int32_t *handle)
{
    *handle = kFakeHandle;
    return VL_OK;
}

extern "C" int32_t vl_lfclose(int32_t)
{
    return VL_OK;
}

// A successful read gives fixed values; a failed one leaves the caller's slots as they were.
extern "C" int32_t vl_getvarchar(int32_t, int32_t, char *value)
{
    if (fake.charResult == VL_OK)
        std::strcpy(value, "text");
    return fake.charResult;
}

extern "C" int32_t vl_getvarnum(int32_t, int32_t, int32_t *value)
{
    if (fake.numberResult == VL_OK)
        *value = 5;
    return fake.numberResult;
}

extern "C" int32_t vl_getvardate(int32_t, int32_t, int32_t *month, int32_t *day, int32_t *year)
{
    if (fake.dateResult == VL_OK) {
        *month = 1;
        *day = 2;
        *year = 2003;
    }
    return fake.dateResult;
}

namespace {

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

// A shown main window over a temporary folder with a license handle the fakes answer for.
class FakeReadsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path() + "/settings");
        fake = {};
        form = std::make_unique<TMainForm>(dialogs, dir.path() + "/");
        form->setExitFunction([](int) {});
        form->Show();
        ASSERT_TRUE(form->license().open("fake.lf", "any").ok());
    }

    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    std::unique_ptr<TMainForm> form;
};

struct FillCase {
    const char *name;
    FakeReads reads;
    int failingFields; // fields whose read fails: 31 character, 29 number, 9 date
    int reportsPerField;
    QString report;
};

void PrintTo(const FillCase &c, std::ostream *os)
{
    *os << c.name;
}

class FillReportTest : public FakeReadsTest, public testing::WithParamInterface<FillCase> {};

// The fill reports a failed read after the read's own report, except a result of 0, which only
// the read reports. A character read reports its failures too, so a failed read never looks like
// an empty value: result 0 is reported once for every kind of field, never left unreported.
TEST_P(FillReportTest, ReportsEachFailedReadOnceForResultZeroAndTwiceOtherwise)
{
    const FillCase &c = GetParam();
    fake = c.reads;
    form->PopulateTree();

    QStringList expected;
    for (int i = 0; i < c.failingFields * c.reportsPerField; ++i)
        expected << c.report;
    expected << "The License File loaded successfully!";
    EXPECT_EQ(dialogs.messages(), expected);
    EXPECT_TRUE(dialogs.errors().isEmpty());
    EXPECT_EQ(form->SelectedIndex, 72);
}

INSTANTIATE_TEST_SUITE_P(Cases, FillReportTest,
                         testing::Values(FillCase{"AllRead", {}, 0, 0, ""},
                                         FillCase{"NumberZero", {VL_OK, 0, VL_OK}, 29, 1, "Error #0 occured."},
                                         FillCase{"DateZero", {VL_OK, VL_OK, 0}, 9, 1, "Error #0 occured."},
                                         FillCase{"CharacterZero", {0, VL_OK, VL_OK}, 31, 1, "Error #0 occured."},
                                         FillCase{"NumberFails", {VL_OK, -9, VL_OK}, 29, 2, "Error #-9 occured."},
                                         FillCase{"DateFails", {VL_OK, VL_OK, -9}, 9, 2, "Error #-9 occured."},
                                         FillCase{"CharacterFails", {-9, VL_OK, VL_OK}, 31, 2, "Error #-9 occured."},
                                         FillCase{"EveryReadFails", {-1, -1, -1}, 69, 2, "Error #-1 occured."}),
                         [](const testing::TestParamInfo<FillCase> &info) { return info.param.name; });

TEST_F(FakeReadsTest, FailedReadsLeaveTheBareCaptionAndTheOthersAreFilled)
{
    fake.numberResult = 0;
    form->PopulateTree();
    const auto &items = form->treeItems();
    EXPECT_EQ(items[1]->text(0), "Company Name - text");
    EXPECT_EQ(items[34]->text(0), "Product Serial Number");
    EXPECT_EQ(items[64]->text(0), "Soft Expiration Date - 1/2/2003");
}

// Every report of a failed read, the fill's and Read Selected's alike, carries the library's reason.
TEST_F(FakeReadsTest, EveryReportOfAFailedReadSaysTheLibrarysReason)
{
    fake.numberResult = VL_ERR_HANDLE;
    form->PopulateTree();
    form->SelectedIndex = 34;
    form->btnReadClick();

    int reports = 0;
    for (const auto &shown : dialogs.shown()) {
        if (shown.text != "Error #-1 occured.")
            continue;
        ++reports;
        EXPECT_EQ(shown.reason, "The handle is unknown or already closed.");
    }
    EXPECT_EQ(reports, 29 * 2 + 1);
}

// With a file open every read of a failing field reports, which shows how often the keys read:
// on the press the node selected before the move, on the release the new one.
TEST_F(FakeReadsTest, ArrowKeysReadOnPressAndRelease)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->TreeView->expandAll();
    fake = {-9, -9, -9};
    const struct {
        const char *name;
        int from;
        Qt::Key key;
        int to;
        int reads;
    } cases[] = {
        {"between two fields: the old node, then the new", 1, Qt::Key_Down, 2, 2},
        {"onto a group node: only the old node", 9, Qt::Key_Down, 10, 1},
        {"from a group node onto a field: only the new node", 10, Qt::Key_Down, 11, 1},
        {"up from the first field onto its group", 1, Qt::Key_Up, 0, 1},
        {"a key that moves nothing: the field on both", 3, Qt::Key_Space, 3, 2},
    };
    for (const auto &c : cases) {
        form->TreeView->setCurrentItem(form->treeItems()[static_cast<size_t>(c.from)]);
        dialogs.clear();
        QTest::keyClick(form->TreeView, c.key);
        EXPECT_EQ(form->SelectedIndex, c.to) << c.name;
        EXPECT_EQ(dialogs.messages(), QStringList(c.reads, "Error #-9 occured.")) << c.name;
    }
}

struct ReadCase {
    const char *name;
    int node;
    FakeReads reads;
    QString title;
    QString value;
    QStringList messages;
};

void PrintTo(const ReadCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReadSelectedAfterFailureTest : public FakeReadsTest, public testing::WithParamInterface<ReadCase> {};

// Read Selected shows the value box whatever the read gave: after a failed read, the report and
// then what the slots still hold.
TEST_P(ReadSelectedAfterFailureTest, ShowsTheSlotsAfterTheReport)
{
    const ReadCase &c = GetParam();
    form->NumberValue = 77;
    form->DateParts = {12, 24, 1999};
    std::strcpy(form->CharValue, "kept");
    fake = c.reads;
    form->SelectedIndex = c.node;
    form->btnReadClick();

    EXPECT_EQ(dialogs.messages(), c.messages);
    EXPECT_EQ(form->grpValues->title(), c.title);
    EXPECT_EQ(form->txtValue->text(), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSelectedAfterFailureTest,
    testing::Values(
        ReadCase{"NumberFails", 34, {VL_OK, -9, VL_OK}, "Values: 77 [1]", "77", {"Error #-9 occured."}},
        ReadCase{"NumberZero", 62, {VL_OK, 0, VL_OK}, "Values: 77 [29]", "77", {"Error #0 occured."}},
        ReadCase{"DateFails", 64, {VL_OK, VL_OK, -9}, "Values: 12/24/1999 [1]", "12/24/1999", {"Error #-9 occured."}},
        ReadCase{"TimeFails", 67, {VL_OK, VL_OK, -9}, "Values: 12:24:1999 [4]", "12:24:1999", {"Error #-9 occured."}},
        ReadCase{"CharacterFails", 1, {-9, VL_OK, VL_OK}, "Values: kept [1]", "kept", {"Error #-9 occured."}},
        ReadCase{"NumberRead", 34, {}, "Values: 5 [1]", "5", {}}),
    [](const testing::TestParamInfo<ReadCase> &info) { return info.param.name; });

} // namespace
