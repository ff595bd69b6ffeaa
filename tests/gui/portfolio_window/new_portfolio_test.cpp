// With no portfolio at its path the window offers to make one, as "vestlock portfolio init" does,
// and then to watch a folder; every answer goes through the Dialogs seam.
#include "portfolio_window_fixture.h"

#include <QLabel>
#include <QPushButton>

#include <functional>

namespace {

// Each test scripts every dialog answer in order before the window shows; scriptUsedUp then checks
// that the window asked for exactly those answers.
class NewPortfolio : public PortfolioWindowTest {
protected:
    // Used both to answer the new-password dialog and later to reopen the sealed storage, proving
    // the portfolio was sealed with it.
    static constexpr const char *newPassword = "new portfolio secret";

    // A window on the missing portfolio, shown, with the dialogs scripted beforehand; it waits for
    // the portfolio's making when one is made.
    std::unique_ptr<TPortfolioForm> showWindow(bool makes)
    {
        auto form = std::make_unique<TPortfolioForm>(dialogs);
        form->setPortfolioPath(QString::fromStdString(portfolioPath()));
        // The spy exists before show(), so a workFinished emitted while the window shows is still
        // counted.
        QSignalSpy finished(form.get(), &TPortfolioForm::workFinished);
        form->show();
        // Only making a portfolio starts work; otherwise nothing finishes, and a 50 ms wait just
        // lets the queued dialogs run.
        if (makes)
            EXPECT_TRUE(finished.wait(10000));
        else
            QTest::qWait(50);
        return form;
    }

    void answerPassword()
    {
        dialogs.answerNewPassword(NewPasswordAnswer{newPassword, static_cast<int>(SealStrength::Interactive)});
    }

    // A path under the test's temporary folder where no portfolio exists yet, which is what makes
    // the window offer to make one.
    std::string portfolioPath() const { return temp.path() + "/data/quillmark/portfolio"; }
};

TEST_F(NewPortfolio, IsMadeWithItsPasswordAndThenWatchesTheFolderChosen)
{
    // Four answers in the order asked: accept the offer, give the password, accept watching a
    // folder, then pick the license folder.
    dialogs.answerChoice(0);
    answerPassword();
    dialogs.answerChoice(0);
    dialogs.confirmFile(QString::fromStdString(licenseFolder()));
    auto form = showWindow(true);
    ASSERT_TRUE(dialogs.scriptUsedUp());
    EXPECT_TRUE(form->isOpen());
    EXPECT_EQ(form->lblStatus->text().toStdString(), "Watching " + licenseFolder() + "; Scan Now reads its licenses.");

    const auto &asked = dialogs.newPasswordRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].fileName.toStdString(), portfolioPath());
    EXPECT_EQ(asked[0].defaultStrength, static_cast<int>(SealStrength::Interactive));
    // Every strength offered differs from Minimum, whose value the dialog must not list.
    for (const auto &strength : asked[0].strengths)
        EXPECT_NE(strength.value, static_cast<int>(SealStrength::Minimum)) << strength.caption.toStdString();
    // The password typed is wiped once the portfolio is sealed with it.
    ASSERT_EQ(dialogs.handed().size(), 1u);
    // Every character of the handed password is NUL, so the text was overwritten in place after
    // use.
    EXPECT_EQ(dialogs.handed()[0].text.count(QChar(0)), dialogs.handed()[0].text.size());

    // Its folders are the user's alone, and the portfolio opens with the new password.
    EXPECT_EQ(std::filesystem::status(std::filesystem::path(portfolioPath()).parent_path()).permissions() &
                  std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    std::unique_ptr<SealedFileStorage> storage;
    ASSERT_TRUE(SealedFileStorage::open(portfolioPath(), newPassword, storage).ok());
    Portfolio portfolio(std::move(storage));
    // prepareOpened must succeed before the folder list is read back.
    ASSERT_TRUE(portfolio.prepareOpened().ok());
    std::vector<std::string> folders;
    ASSERT_TRUE(portfolio.folders(folders).ok());
    EXPECT_EQ(folders, std::vector<std::string>{licenseFolder()});
}

// Three ways to say no, each checking whether a portfolio exists afterwards and that its folder
// list is empty when one was made.
TEST_F(NewPortfolio, NothingIsMadeOrWatchedWhereTheUserSaysNo)
{
    struct Case {
        const char *what;
        std::function<void(ScriptedDialogs &)> script;
        bool made;
    };
    const Case cases[] = {
        {"the offer cancelled", [](ScriptedDialogs &d) { d.answerChoice(std::nullopt); }, false},
        {"the password cancelled",
         [](ScriptedDialogs &d) {
             d.answerChoice(0);
             d.answerNewPassword(std::nullopt);
         },
         false},
        {"no folder watched",
         [this](ScriptedDialogs &d) {
             d.answerChoice(0);
             answerPassword();
             d.answerChoice(std::nullopt);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removed every round, since the last case makes a portfolio that would stop the next
        // window from offering one.
        std::filesystem::remove(portfolioPath());
        // Clears the previous case's answers and its record of requests so scriptUsedUp judges
        // this case alone.
        dialogs.clear();
        c.script(dialogs);
        auto form = showWindow(c.made);
        EXPECT_TRUE(dialogs.scriptUsedUp());
        EXPECT_EQ(form->isOpen(), c.made);
        EXPECT_EQ(std::filesystem::exists(portfolioPath()), c.made);
        // Open stays enabled exactly when no portfolio was made, so the user can try again.
        EXPECT_EQ(form->btnOpen->isEnabled(), !c.made);
        if (!c.made)
            continue;
        std::unique_ptr<SealedFileStorage> storage;
        ASSERT_TRUE(SealedFileStorage::open(portfolioPath(), newPassword, storage).ok());
        Portfolio portfolio(std::move(storage));
        std::vector<std::string> folders;
        ASSERT_TRUE(portfolio.folders(folders).ok());
        // The portfolio was made, but declining the folder leaves it watching nothing.
        EXPECT_TRUE(folders.empty());
    }
}

} // namespace
