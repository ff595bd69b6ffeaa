// The portfolio window as assistive technology and the keyboard see it, and as the main window
// reaches it: every focusable element named, every control's mnemonic its own, the chosen license
// opened in the main window without a password.
#include "portfolio_window_fixture.h"
#include "support/accessibility_checks.h"

#include "gui/main_window/main_form.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>

namespace {

class PortfolioWindowAccess : public PortfolioWindowTest {
protected:
    void SetUp() override
    {
        makeLicense("acme.lf", {{"Company Name", "ACME, Inc."}, {"Hard Expiration Date", "12/31/2030"}});
        makeLicense("globex.lf", {{"Company Name", "Globex"}});
        makePortfolio();
    }
};

TEST_F(PortfolioWindowAccess, EveryElementIsNamedAndEveryMnemonicItsOwn)
{
    auto form = openWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->banner->show();
    form->btnCancel->show();
    QStringList unnamed;
    // The table's cells are named by their text, which may be empty; the table itself is named.
    collectUnnamed(QAccessible::queryAccessibleInterface(form.get()), form->objectName(), unnamed,
                   [](QAccessibleInterface *iface) {
                       return iface->role() == QAccessible::Cell || iface->role() == QAccessible::ColumnHeader ||
                              iface->role() == QAccessible::ListItem;
                   });
    EXPECT_EQ(unnamed, QStringList{});

    QStringList captions;
    for (const QLabel *label : form->findChildren<QLabel *>())
        if (label->buddy())
            captions << label->text();
    for (const QAbstractButton *button : form->findChildren<QPushButton *>())
        captions << button->text();
    EXPECT_EQ(captions.size(), 14);
    QMap<QString, QString> taken;
    for (const QString &caption : captions) {
        const QString key = mnemonic(caption);
        EXPECT_FALSE(key.isEmpty()) << caption.toStdString();
        EXPECT_FALSE(taken.contains(key))
            << caption.toStdString() << " shares '" << key.toStdString() << "' with " << taken.value(key).toStdString();
        taken[key] = caption;
    }
}

TEST_F(PortfolioWindowAccess, TheKeyboardReachesEveryControl)
{
    auto form = openWindow();
    form->activateWindow();
    form->btnOpen->setEnabled(true); // disabled once open; it keeps its place in the order
    QList<QWidget *> reached;
    QWidget *start = form->btnOpen;
    for (QWidget *at = start->nextInFocusChain(); at && at != start; at = at->nextInFocusChain())
        if (at->focusPolicy() & Qt::TabFocus && at->window() == form.get())
            reached << at;
    for (QWidget *control :
         QList<QWidget *>{form->btnScan, form->btnWatch, form->btnAddPassword, form->txtSearch, form->btnRenew,
                          form->btnExport, form->lstSearches, form->btnSaveSearch, form->btnForgetSearch,
                          form->tblLicenses, form->txtDetails, form->btnShowExpiring, form->btnCancel})
        EXPECT_TRUE(reached.contains(control)) << control->objectName().toStdString();
}

TEST_F(PortfolioWindowAccess, TheMainWindowOpensTheChosenLicenseWithoutAskingItsPassword)
{
    QTemporaryDir program;
    TMainForm main(dialogs, program.path() + "/");
    main.setExitFunction([](int) {});
    main.Show(); // writes the template the tree is filled from
    auto form = openWindow();
    main.setPortfolioForm(form.get());
    ASSERT_EQ(main.mnuToolsPortfolio->text(), "&Portfolio...");
    form->hide();
    main.mnuToolsPortfolio->trigger();
    EXPECT_TRUE(form->isVisible());

    form->tblLicenses->setCurrentIndex(form->model()->index(0, 0));
    QTest::keyClick(form->tblLicenses, Qt::Key_Return);
    ASSERT_TRUE(main.license().isOpen());
    EXPECT_EQ(dialogs.messages(), QStringList{"The License File loaded successfully!"});
    EXPECT_EQ(dialogs.inputRequests().size(), 1u); // the portfolio's password alone
    std::string company;
    ASSERT_TRUE(main.license().readChar(1, company).ok());
    EXPECT_EQ(company, "ACME, Inc.");

    // Another one takes its place.
    dialogs.clear();
    form->tblLicenses->setCurrentIndex(form->model()->index(1, 0));
    form->chooseLicense();
    ASSERT_TRUE(main.license().readChar(1, company).ok());
    EXPECT_EQ(company, "Globex");
}

TEST_F(PortfolioWindowAccess, ALicenseNoKnownPasswordOpensSaysSo)
{
    QTemporaryDir program;
    TMainForm main(dialogs, program.path() + "/");
    main.setExitFunction([](int) {});
    auto form = openWindow();
    main.setPortfolioForm(form.get());
    // The file got a password the portfolio does not know since the scan.
    std::filesystem::remove(licenseFolder() + "/acme.lf");
    makeLicense("acme.lf", {}, "a new password");
    form->tblLicenses->setCurrentIndex(form->model()->index(0, 0));
    form->chooseLicense();
    EXPECT_FALSE(main.license().isOpen());
    ASSERT_EQ(dialogs.systemMessages().size(), 1);
}

} // namespace
