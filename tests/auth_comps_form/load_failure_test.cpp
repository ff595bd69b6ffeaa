// The real library fails a fetch only when the handle is gone, before the first item. This suite
// links its own vl_getvarnum and vl_copyget ahead of the library's, to fail anywhere in the list.
#include "auth_comps_form/auth_comps_form.h"
#include "platform/error_reports.h"
#include "support/scripted_dialogs.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// State shared by the two C functions below and by each test, which copies its case in before
// building the form; the functions read it and count fetches into it.
struct FakeList {
    int32_t countResult = VL_OK;
    int32_t count = 0;
    int32_t failingPosition = 0; // 0: every fetch succeeds
    int32_t fetchFailure = VL_OK;
    int32_t fetches = 0;
} fake;

} // namespace

// Answers only the computer count: any other variable gets VL_ERR_VARIABLE, and value is written
// only when countResult is VL_OK.
extern "C" int32_t vl_getvarnum(int32_t, int32_t variable, int32_t *value)
{
    if (variable != VL_NUM_COMPUTER_COUNT)
        return VL_ERR_VARIABLE;
    if (fake.countResult == VL_OK)
        *value = fake.count;
    return fake.countResult;
}

// Every call is counted, the failing one too. A good fetch at position p gives id p*10, so
// positions 1 to 3 give 10, 20, 30.
extern "C" int32_t vl_copyget(int32_t, int32_t position, int32_t *id)
{
    ++fake.fetches;
    // The failure code is returned as given, and id is left unwritten.
    if (position == fake.failingPosition)
        return fake.fetchFailure;
    *id = position * 10;
    return VL_OK;
}

namespace {

struct LoadCase {
    const char *name;
    FakeList list;
    QStringList expectedItems;
    int32_t expectedFetches;
    QStringList expectedMessages;
};

// The case's name, not a dump of its bytes, in test output and ctest's test names.
void PrintTo(const LoadCase &c, std::ostream *os)
{
    *os << c.name;
}

class AuthCompsFormLoadFailureTest : public testing::TestWithParam<LoadCase> {};

TEST_P(AuthCompsFormLoadFailureTest, ReportsTheFailureAndKeepsTheItemsLoadedSoFar)
{
    const LoadCase &c = GetParam();
    // Copying the case also resets fetches to the case's 0 before the form loads its list.
    fake = c.list;
    ScriptedDialogs dialogs;
    TAuthCompsForm form(dialogs);
    form.show();

    auto *list = form.findChild<QListWidget *>("lstAuthComps");
    QStringList items;
    for (int row = 0; row < list->count(); ++row)
        items << list->item(row)->text();
    EXPECT_EQ(items, c.expectedItems);
    // MiddleFetchFails has count 5 and fails at 3, so it makes 3 fetches and keeps 10 and 20:
    // loading stops at the failed fetch.
    EXPECT_EQ(fake.fetches, c.expectedFetches);
    EXPECT_EQ(dialogs.messages(), c.expectedMessages);
    // A failure is expected among messages(), with errors() left empty.
    EXPECT_TRUE(dialogs.errors().isEmpty());
}

// The case name becomes the test name, so names must stay unique and free of characters gtest
// rejects.
INSTANTIATE_TEST_SUITE_P(
    Cases, AuthCompsFormLoadFailureTest,
    testing::Values(LoadCase{"AllFetched", {VL_OK, 3, 0, VL_OK, 0}, {"10", "20", "30"}, 3, {}},
                    LoadCase{"CountFails", {-12, 3, 0, VL_OK, 0}, {}, 0, {"Error # -12 occured."}},
                    LoadCase{"NegativeCount", {VL_OK, -4, 0, VL_OK, 0}, {}, 0, {}},
                    LoadCase{"FirstFetchFails", {VL_OK, 3, 1, -6, 0}, {}, 1, {"Error # -6 occured."}},
                    LoadCase{"MiddleFetchFails", {VL_OK, 5, 3, -99, 0}, {"10", "20"}, 3, {"Error # -99 occured."}},
                    LoadCase{"LastFetchFails", {VL_OK, 3, 3, 0, 0}, {"10", "20"}, 3, {"Error # 0 occured."}}),
    [](const testing::TestParamInfo<LoadCase> &info) { return info.param.name; });

TEST(AuthCompsFormLoadFailure, TheReportSaysTheLibrarysReasonUnderIt)
{
    const struct {
        const char *name;
        FakeList list;
        int32_t code;
    } cases[] = {
        {"count", {VL_ERR_HANDLE, 3, 0, VL_OK, 0}, VL_ERR_HANDLE},
        {"fetch", {VL_OK, 3, 2, VL_ERR_POSITION, 0}, VL_ERR_POSITION},
    };
    for (const auto &c : cases) {
        fake = c.list;
        ScriptedDialogs dialogs;
        TAuthCompsForm form(dialogs);
        form.show();
        // An ASSERT inside the loop ends the whole test at the first case that does not show
        // exactly one dialog.
        ASSERT_EQ(dialogs.shown().size(), 1u) << c.name;
        EXPECT_EQ(dialogs.shown()[0].text, listErrorReport(c.code)) << c.name;
        EXPECT_EQ(dialogs.shown()[0].reason, errorReason(c.code)) << c.name;
        EXPECT_FALSE(dialogs.shown()[0].reason.isEmpty()) << c.name;
    }
}

} // namespace
