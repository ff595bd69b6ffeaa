// Renewing from the portfolio window: the dialog's choices and preview, and the run on the
// selection or on every license a search matches, signed with the main window's issuer key.
#include "portfolio_window_fixture.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>

namespace {

// The passphrase of the issuer key that SetUp creates; it is typed through the scripted dialogs
// only when a renewal is signed.
constexpr const char *kPassphrase = "issuer passphrase 1";

// Gives the date a number of days from today in the M/D/YYYY form that fields take, without
// leading zeros: ISO "2030-03-05" gives "3/5/2030". The fixed offsets 0, 5 and 8 require the ISO
// form YYYY-MM-DD.
std::string fromToday(int days)
{
    const std::string iso = addDays(todayIso(), days);
    return std::to_string(std::stoi(iso.substr(5, 2))) + "/" + std::to_string(std::stoi(iso.substr(8, 2))) + "/" +
           iso.substr(0, 4);
}

TEST(RenewDialogChoices, TheControlsGiveTheAnswerAndThePreviewFollowsThem)
{
    // Each call of the preview is logged with the choice of all or selected and the plan, written
    // as "by N" or "to ISO".
    std::vector<std::pair<bool, std::string>> previews;
    RenewRequest request;
    request.selected = 2;
    request.matched = 7;
    request.signKeyId = "ABCD-1234";
    // A signed license is reported only when all the matched licenses are chosen, so the default
    // of the sign box follows the choice of licenses.
    request.anySigned = [](bool all) { return all; };
    request.preview = [&](bool all, const RenewPlan &plan) {
        const std::string what = plan.byDays ? "by " + std::to_string(*plan.byDays) : "to " + plan.toIso;
        previews.emplace_back(all, what);
        return QString::fromStdString((all ? "all " : "selected ") + what);
    };
    RenewDialog dialog(request);
    EXPECT_EQ(dialog.optSelected->text(), "The &selected 2 licenses");
    EXPECT_EQ(dialog.optAll->text(), "&All 7 licenses this search matches");
    EXPECT_TRUE(dialog.optSelected->isChecked());
    // The box starts unchecked because the selection is the default and anySigned(false) returns
    // false.
    EXPECT_FALSE(dialog.chkSign->isChecked()); // nothing selected is signed
    // The preview already runs during construction, with the default plan of 365 days applied to
    // the selection.
    EXPECT_EQ(dialog.txtPreview->toPlainText(), "selected by 365");

    struct Step {
        const char *what;
        std::function<void()> act;
        bool all;
        std::string plan; // "by N" or "to ISO"
        bool sign;
    };
    // The steps act in turn on one dialog, and each keeps what the earlier steps set: the third
    // still signs from the first, and the fifth keeps the date from the third.
    const Step steps[] = {
        {"all, which holds a signed license", [&] { dialog.optAll->setChecked(true); }, true, "by 365", true},
        {"fewer days", [&] { dialog.spnDays->setValue(30); }, true, "by 30", true},
        {"to a date",
         [&] {
             // The date is set before its option is chosen; the answer is read only after both
             // changes.
             dialog.dateNew->setDate(QDate(2031, 3, 1));
             dialog.optToDate->setChecked(true);
         },
         true, "to 2031-03-01", true},
        {"not signed after all", [&] { dialog.chkSign->setChecked(false); }, true, "to 2031-03-01", false},
        {"the selection again", [&] { dialog.optSelected->setChecked(true); }, false, "to 2031-03-01", false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        const RenewAnswer answer = dialog.answer();
        EXPECT_EQ(answer.all, step.all);
        EXPECT_EQ(answer.plan.byDays ? "by " + std::to_string(*answer.plan.byDays) : "to " + answer.plan.toIso,
                  step.plan);
        EXPECT_EQ(answer.sign, step.sign);
        EXPECT_EQ(dialog.txtPreview->toPlainText().toStdString(), (step.all ? "all " : "selected ") + step.plan);
        // The date editor is enabled only while the plan is to a date.
        EXPECT_EQ(dialog.dateNew->isEnabled(), step.plan.starts_with("to"));
    }
}

TEST(RenewDialogChoices, WithoutAKeyOrASelectionThoseChoicesAreNotOffered)
{
    // Only matched is set, so the dialog has neither a key nor a selection to offer.
    RenewRequest request;
    request.matched = 1;
    RenewDialog dialog(request);
    EXPECT_FALSE(dialog.optSelected->isEnabled());
    EXPECT_TRUE(dialog.optAll->isChecked());
    // A count of one takes the singular "license".
    EXPECT_EQ(dialog.optAll->text(), "&All 1 license this search matches");
    EXPECT_FALSE(dialog.chkSign->isEnabled());
    // Checking the disabled box from code still gives an answer that does not sign.
    dialog.chkSign->setChecked(true);
    EXPECT_FALSE(dialog.answer().sign);

    // Every mnemonic its own.
    QStringList keys;
    for (const QAbstractButton *button : dialog.findChildren<QAbstractButton *>())
        keys << button->text().mid(button->text().indexOf('&') + 1, 1).toLower();
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        if (label->buddy())
            keys << label->text().mid(label->text().indexOf('&') + 1, 1).toLower();
    keys.sort();
    // removeDuplicates returns how many entries it removed, so zero means all eight keys differ;
    // the sort puts the keys in order in the failure message.
    EXPECT_EQ(keys.size(), 8);
    EXPECT_EQ(keys.removeDuplicates(), 0) << keys.join(",").toStdString();
}

// Four licenses due in 5, 20 and 200 days and one without a date, and an issuer key whose ID is
// read back into keyId.
class PortfolioRenew : public PortfolioWindowTest {
protected:
    void SetUp() override
    {
        makeLicense("soon-a.lf", {{"Company Name", "A"}, {"Hard Expiration Date", fromToday(5)}});
        makeLicense("soon-b.lf", {{"Company Name", "B"}, {"Hard Expiration Date", fromToday(20)}});
        makeLicense("later.lf", {{"Company Name", "C"}, {"Hard Expiration Date", fromToday(200)}});
        makeLicense("no-date.lf", {{"Company Name", "D"}});
        makePortfolio();
        std::string publicKey;
        // The key is made for the product "Quill Writer", which the signature checks below expect.
        ASSERT_TRUE(IssuerKey::create(keyFile(), kPassphrase, VL_KDF_MIN, publicKey, "Quill Writer").ok());
        std::string product;
        ASSERT_TRUE(IssuerKey::readPublic(keyFile(), publicKey, keyId, product).ok());
    }

    std::string keyFile() const { return temp.file("issuer.vlkey"); }

    // The window, with the issuer key chosen and the dialog's answer scripted; requests holds what
    // the dialog was asked, with its preview of the answer.
    std::unique_ptr<TPortfolioForm> renewingWindow(RenewAnswer answer)
    {
        auto form = openWindow();
        form->setIssuerKeySource([this] {
            return IssuerKeyChoice{QString::fromStdString(keyFile()), QString::fromStdString(keyId), QString()};
        });
        // Stands in for the dialog: it logs what it was asked, calls the request's anySigned and
        // preview with the scripted answer so that the preview the dialog would show is captured,
        // and returns the answer.
        form->setRenewQuestion([this, answer](const RenewRequest &request) -> std::optional<RenewAnswer> {
            asked.push_back({request.selected, request.matched, request.signKeyId, request.anySigned(answer.all),
                             request.preview(answer.all, answer.plan)});
            return answer;
        });
        return form;
    }

    struct Asked {
        int selected;
        int matched;
        QString keyId;
        bool anySigned;
        QString preview;
    };

    SignatureReport signatureOf(const std::string &name)
    {
        LicenseSession session;
        EXPECT_TRUE(session.open(licenseFolder() + "/" + name, licensePassword).ok());
        SignatureReport report;
        EXPECT_TRUE(session.signature(report).ok());
        return report;
    }

    std::string hardDateOf(const std::string &name)
    {
        LicenseSession session;
        EXPECT_TRUE(session.open(licenseFolder() + "/" + name, licensePassword).ok());
        DateValue date{};
        // The hard expiration date is date field 2, read as month, day and year and joined in the
        // same form as fromToday, so the two compare as strings.
        EXPECT_TRUE(session.readDate(2, date).ok());
        return std::to_string(date[0]) + "/" + std::to_string(date[1]) + "/" + std::to_string(date[2]);
    }

    std::string keyId;
    std::vector<Asked> asked;
};

TEST_F(PortfolioRenew, EveryLicenseASearchMatchesIsRenewedSignedAndLeavesTheSearch)
{
    RenewAnswer answer;
    answer.all = true;
    answer.plan.byDays = 365;
    answer.sign = true;
    auto form = renewingWindow(answer);
    // The 30-day search matches soon-a (5 days) and soon-b (20 days), but not later (200 days) or
    // the license with no date.
    form->lstSearches->setCurrentRow(searchRow(*form, "Expiring within 30 days"));
    ASSERT_EQ(rowNames(*form), (std::vector<std::string>{"soon-a.lf", "soon-b.lf"}));

    // This passphrase is the second input the dialogs hand out; the first is the portfolio
    // password that openWindow queued.
    dialogs.answerInput(QString::fromUtf8(kPassphrase));
    form->btnRenew->click();
    waitForWork(*form);
    ASSERT_EQ(asked.size(), 1u);
    // No row was selected, so the selection counts 0.
    EXPECT_EQ(asked[0].selected, 0);
    EXPECT_EQ(asked[0].matched, 2);
    EXPECT_EQ(asked[0].keyId.toStdString(), keyId);
    EXPECT_FALSE(asked[0].anySigned);
    // Renewing by 365 days adds the days to each license's current date: 5 + 365 = 370 and 20 +
    // 365 = 385.
    EXPECT_EQ(asked[0].preview.toStdString(), "2 renewed, 0 not renewed\n" + licenseFolder() + "/soon-a.lf: date.2 " +
                                                  fromToday(5) + " -> " + fromToday(370) + "\n" + licenseFolder() +
                                                  "/soon-b.lf: date.2 " + fromToday(20) + " -> " + fromToday(385));
    // The passphrase was asked, masked, and wiped.
    ASSERT_EQ(dialogs.inputRequests().size(), 2u);
    EXPECT_TRUE(dialogs.inputRequests()[1].masked);
    // The passphrase was wiped if every one of its characters is now NUL, that is, if the count of
    // zero characters equals its length.
    EXPECT_EQ(dialogs.handed()[1].text.count(QChar(0)), dialogs.handed()[1].text.size());
    EXPECT_EQ(dialogs.messages(), QStringList{"2 renewed, 0 not renewed"});

    // After renewal neither license expires within 30 days, so the search now shows no rows.
    EXPECT_EQ(rowNames(*form), std::vector<std::string>{});
    EXPECT_EQ(hardDateOf("soon-a.lf"), fromToday(370));
    EXPECT_EQ(hardDateOf("soon-b.lf"), fromToday(385));
    for (const char *name : {"soon-a.lf", "soon-b.lf"}) {
        const SignatureReport signature = signatureOf(name);
        EXPECT_TRUE(signature.isSigned) << name;
        EXPECT_EQ(signature.signer, keyId) << name;
        EXPECT_EQ(signature.product, "Quill Writer") << name;
    }
    EXPECT_EQ(hardDateOf("later.lf"), fromToday(200));

    // The portfolio keeps it: the renewed licenses are signed there too.
    form->lstSearches->setCurrentRow(searchRow(*form, "Unsigned"));
    // Only later.lf and no-date.lf are still unsigned, so the portfolio recorded the signatures
    // made by the renewal.
    EXPECT_EQ(rowNames(*form), (std::vector<std::string>{"later.lf", "no-date.lf"}));
}

TEST_F(PortfolioRenew, TheSelectionIsRenewedAndWhatCouldNotBeIsListedWithTheReason)
{
    RenewAnswer answer;
    answer.plan.byDays = 30;
    auto form = renewingWindow(answer);
    // later.lf, no-date.lf among four in path order.
    form->tblLicenses->selectRow(0);
    // Select together with Rows adds row 1 to the selection instead of replacing row 0.
    form->tblLicenses->selectionModel()->select(form->model()->index(1, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(form->tblLicenses->selectionModel()->selectedRows().size(), 2);
    form->btnRenew->click();
    waitForWork(*form);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].selected, 2);
    // No search is chosen, so all four licenses are matched.
    EXPECT_EQ(asked[0].matched, 4);
    EXPECT_EQ(dialogs.inputRequests().size(), 1u); // no passphrase: not signed
    // The 30 days move later.lf from 200 to 230 days, while no-date.lf has no date to move and is
    // listed with its reason.
    EXPECT_EQ(dialogs.messages().value(0).toStdString(),
              "1 renewed, 1 not renewed\n\n" + licenseFolder() + "/no-date.lf: no expiration date is set");
    EXPECT_EQ(hardDateOf("later.lf"), fromToday(230));
    EXPECT_FALSE(signatureOf("later.lf").isSigned);
}

// Renew scans first, as the tool's renew does: a file changed by another program since the last
// scan is recorded as such and renewed from what it holds now, not refused.
TEST_F(PortfolioRenew, ALicenseChangedSinceTheLastScanIsScannedThenRenewed)
{
    RenewAnswer answer;
    answer.plan.byDays = 30;
    auto form = renewingWindow(answer);
    form->tblLicenses->selectRow(0);
    // The file is changed after the window's scan, so what the portfolio recorded for later.lf no
    // longer matches the file.
    ASSERT_EQ(form->model()->record(0)->path, licenseFolder() + "/later.lf");
    {
        LicenseSession session;
        ASSERT_TRUE(session.open(licenseFolder() + "/later.lf", licensePassword).ok());
        FieldValue value;
        std::string problem;
        ASSERT_TRUE(valueFromText(*findField("Company Name").field, "C changed", value, problem)) << problem;
        LicenseChanges changes;
        changes.set(value);
        ASSERT_EQ(session.apply(changes).firstFailure, VL_OK);
    }
    form->btnRenew->click();
    waitForWork(*form);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].preview.toStdString(), "1 renewed, 0 not renewed\n" + licenseFolder() + "/later.lf: date.2 " +
                                                  fromToday(200) + " -> " + fromToday(230));
    EXPECT_EQ(dialogs.messages(), QStringList{"1 renewed, 0 not renewed"});
    EXPECT_EQ(hardDateOf("later.lf"), fromToday(230));
    LicenseSession session;
    ASSERT_TRUE(session.open(licenseFolder() + "/later.lf", licensePassword).ok());
    std::string company;
    ASSERT_TRUE(session.readChar(1, company).ok());
    EXPECT_EQ(company, "C changed");

    std::vector<PortfolioEvent> events;
    ASSERT_TRUE(openPortfolio()->events(licenseFolder() + "/later.lf", {}, events).ok());
    std::vector<std::string> kinds;
    for (const auto &event : events)
        kinds.push_back(eventWord(event.kind));
    // The history of later.lf, oldest first: found by the first scan, changed outside by the
    // session above, and renewed.
    EXPECT_EQ(kinds, (std::vector<std::string>{"found", "changed outside", "renewed"}));
}

TEST_F(PortfolioRenew, AWrongPassphraseRenewsNothing)
{
    RenewAnswer answer;
    answer.all = true;
    // The plan is to a fixed date, so only the wrong passphrase decides what happens.
    answer.plan.toIso = "2035-01-01";
    answer.sign = true;
    auto form = renewingWindow(answer);
    dialogs.answerInput(QStringLiteral("not the passphrase"));
    form->btnRenew->click();
    waitForWork(*form);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith("The issuer key was not opened: "))
        << dialogs.messages()[0].toStdString();
    // soon-a.lf still ends 5 days from today, so nothing was renewed before the key failed to
    // open.
    EXPECT_EQ(hardDateOf("soon-a.lf"), fromToday(5));
}

} // namespace
