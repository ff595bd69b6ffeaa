#include "portfolio_window_fixture.h"

namespace {

// A portfolio of count licenses put straight into the store, "license-00000.lf" on, the company
// running backwards so that sorting by it reverses the files' order.
class LicenseTable : public PortfolioWindowTest {
protected:
    void fill(int count)
    {
        makePortfolio();
        portfolio = openPortfolio();
        const auto fields = allFields();
        for (int i = 0; i < count; ++i) {
            LicenseRecord record;
            char name[32];
            std::snprintf(name, sizeof name, "license-%05d.lf", i);
            record.path = "/licenses/" + std::string(name);
            record.status = i % 7 == 0 ? LicenseStatus::Locked : LicenseStatus::Opened;
            record.isSigned = i % 2 == 0;
            record.signer = record.isSigned ? "ABCD-1234" : "";
            if (record.status == LicenseStatus::Opened) {
                record.texts.assign(fields.size(), "");
                for (std::size_t at = 0; at < fields.size(); ++at)
                    if (fields[at].kind != FieldKind::Character)
                        record.texts[at] = fields[at].kind == FieldKind::Number ? "0" : "0/0/0";
                std::snprintf(name, sizeof name, "Company %05d", count - i);
                record.texts[0] = name;
                record.texts[1] = "User " + std::to_string(i);
                record.texts[63] = "12/31/2030"; // date.2, the Hard Expiration Date
            }
            ASSERT_TRUE(portfolio->putLicense(record).ok());
        }
        model.setPortfolio(portfolio.get());
    }

    std::unique_ptr<Portfolio> portfolio;
    LicenseTableModel model;
};

TEST_F(LicenseTable, RowsAreReadAPageAtATimeWhenShown)
{
    fill(1000);
    EXPECT_EQ(model.rowCount(), 1000);
    EXPECT_EQ(model.pagesRead(), 0);
    EXPECT_EQ(model.data(model.index(950, LicenseTableModel::File)).toString(), "license-00950.lf");
    EXPECT_EQ(model.pagesRead(), 1);
    // The file's name shows; its path is the tooltip.
    EXPECT_EQ(model.data(model.index(950, LicenseTableModel::File), Qt::ToolTipRole).toString(),
              "/licenses/license-00950.lf");
    // Another row of the same page, and of a page read already, costs no read.
    EXPECT_EQ(model.data(model.index(801, LicenseTableModel::File)).toString(), "license-00801.lf");
    EXPECT_EQ(model.pagesRead(), 1);
    EXPECT_EQ(model.data(model.index(0, LicenseTableModel::File)).toString(), "license-00000.lf");
    EXPECT_EQ(model.pagesRead(), 2);
    // Paused, rows not read yet are empty and nothing is read.
    model.setPaused(true);
    EXPECT_FALSE(model.data(model.index(400, LicenseTableModel::File)).isValid());
    EXPECT_EQ(model.pagesRead(), 2);
    model.setPaused(false);
    EXPECT_TRUE(model.data(model.index(400, LicenseTableModel::File)).isValid());

    // A query and a sort asked for while paused run when the pause ends.
    model.setPaused(true);
    LicenseQuery query;
    query.anyText = {"user 99"};
    model.setQuery(query);
    model.sort(LicenseTableModel::File, Qt::DescendingOrder);
    EXPECT_EQ(model.rowCount(), 1000);
    model.setPaused(false);
    EXPECT_EQ(model.rowCount(), 10); // 99, 990 to 999 but the locked 994
    EXPECT_EQ(model.data(model.index(0, LicenseTableModel::File)).toString(), "license-00999.lf");
}

TEST_F(LicenseTable, OnlyAFewPagesAreKept)
{
    fill(LicenseTableModel::kPageRows * static_cast<int>(LicenseTableModel::kKeptPages + 2));
    for (int page = 0; page < static_cast<int>(LicenseTableModel::kKeptPages) + 2; ++page)
        model.data(model.index(page * LicenseTableModel::kPageRows, 0));
    EXPECT_EQ(model.pagesRead(), static_cast<int>(LicenseTableModel::kKeptPages) + 2);
    // The first page was the least recently used: read again.
    model.data(model.index(0, 0));
    EXPECT_EQ(model.pagesRead(), static_cast<int>(LicenseTableModel::kKeptPages) + 3);
}

TEST_F(LicenseTable, EachColumnShowsItsValueAndSortsTheRows)
{
    fill(30);
    struct Case {
        int column;
        QString title;
        QString firstAscending; // the cell of row 0 when sorted by the column
        QString fileFirstDescending;
    };
    const Case cases[] = {
        {LicenseTableModel::File, "File", "license-00000.lf", "license-00029.lf"},
        {LicenseTableModel::Status, "Status", "locked", "license-00029.lf"},
        {LicenseTableModel::Company, "Company", "", "license-00001.lf"},
        {LicenseTableModel::User, "User", "", "license-00009.lf"},
        {LicenseTableModel::Serial, "Serial", "", "license-00029.lf"},
        {LicenseTableModel::SoftExpiry, "Soft Expiry", "", "license-00029.lf"},
        {LicenseTableModel::HardExpiry, "Hard Expiry", "", "license-00029.lf"},
        {LicenseTableModel::SignedBy, "Signed By", "", "license-00028.lf"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        EXPECT_EQ(model.headerData(c.column, Qt::Horizontal).toString(), c.title);
        model.sort(c.column, Qt::AscendingOrder);
        EXPECT_EQ(model.data(model.index(0, c.column)).toString(), c.firstAscending);
        model.sort(c.column, Qt::DescendingOrder);
        EXPECT_EQ(model.data(model.index(0, LicenseTableModel::File)).toString(), c.fileFirstDescending);
    }
    model.sort(LicenseTableModel::File, Qt::AscendingOrder);
    const auto cell = [&](int row, int column) { return model.data(model.index(row, column)).toString(); };
    EXPECT_EQ(cell(1, LicenseTableModel::Company), "Company 00029");
    EXPECT_EQ(cell(1, LicenseTableModel::User), "User 1");
    EXPECT_EQ(cell(1, LicenseTableModel::HardExpiry), "2030-12-31");
    EXPECT_EQ(cell(1, LicenseTableModel::SoftExpiry), "");
    EXPECT_EQ(cell(2, LicenseTableModel::SignedBy), "ABCD-1234");
    EXPECT_EQ(cell(1, LicenseTableModel::SignedBy), "");
    EXPECT_EQ(cell(0, LicenseTableModel::Status), "locked");
}

TEST_F(LicenseTable, AQueryNarrowsTheRowsAndALicenseGoneSinceShowsEmpty)
{
    fill(50);
    LicenseQuery query;
    query.anyText = {"user 4"};
    model.setQuery(query);
    EXPECT_EQ(model.rowCount(), 9); // 4, and 40 to 49 but the locked 42 and 49
    // Forgotten by the portfolio after the query ran.
    bool removed = false;
    ASSERT_TRUE(portfolio->watch("/licenses", removed).ok());
    ASSERT_TRUE(portfolio->unwatch("/licenses", removed).ok());
    EXPECT_FALSE(model.data(model.index(0, 0)).isValid());
    EXPECT_FALSE(model.record(0));
    model.refresh();
    EXPECT_EQ(model.rowCount(), 0);
}

} // namespace
