#pragma once

#include "gui/kit/dialogs.h"
#include "gui/portfolio_window/license_table_model.h"
#include "gui/portfolio_window/portfolio_searches.h"
#include "gui/portfolio_window/renew_dialog.h"
#include "license_model/license_session.h"
#include "portfolio/license_keyring.h"
#include "portfolio/portfolio_scan.h"
#include "portfolio/portfolio_store.h"

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTableView;
class QThread;

// The issuer key chosen in the main window, which renewals sign with: its file, its ID and the
// product its signatures name (empty: the license's own, else the key file's). All empty: none.
struct IssuerKeyChoice {
    QString keyFile;
    QString keyId;
    QString product;
};

// The portfolio window: every license the portfolio knows in a table, the searches of a sidebar and
// of a search field over it, the selected license's fields, signature and history beside it, and
// the portfolio's commands (scan, watch a folder, add a license password). It reads and changes
// the portfolio through the portfolio's own calls only. Key derivations and scans run on a thread
// of their own; the window keeps painting, and takes no other command meanwhile.
class TPortfolioForm : public QWidget {
    Q_OBJECT

public:
    explicit TPortfolioForm(Dialogs &dialogs, QWidget *parent = nullptr);
    ~TPortfolioForm() override;

    // The portfolio file; defaultPortfolioPath() unless set before it is opened.
    void setPortfolioPath(const QString &path) { m_path = path; }
    bool isOpen() const { return m_portfolio != nullptr; }
    // Whether a derivation or a scan is under way.
    bool isBusy() const { return m_worker != nullptr; }

    // Opens fileName into session with the keys and passwords the portfolio knows, without asking
    // for one: VL_OK, VL_ERR_PASSWORD when none opens it, or the library's refusal. The opening (a
    // key derivation when no known key fits) runs as a BackgroundWork step.
    LicenseOutcome openLicense(LicenseSession &session, const QString &fileName);

    LicenseTableModel *model() const { return m_model; }

    // Where renewals learn of the issuer key; none unless set.
    void setIssuerKeySource(std::function<IssuerKeyChoice()> source) { m_issuerKey = std::move(source); }
    // What asks for the renewal's choices; the renew dialog unless replaced (tests script it).
    using RenewQuestion = std::function<std::optional<RenewAnswer>(const RenewRequest &)>;
    void setRenewQuestion(RenewQuestion question) { m_askRenewal = std::move(question); }

    // Controls
    QWidget *banner;
    QLabel *lblBanner;
    QPushButton *btnShowExpiring;
    QListWidget *lstSearches;
    QLineEdit *txtSearch;
    QLabel *lblSearchProblem;
    QTableView *tblLicenses;
    QPlainTextEdit *txtDetails;
    QPushButton *btnOpen;
    QPushButton *btnScan;
    QPushButton *btnWatch;
    QPushButton *btnAddPassword;
    QPushButton *btnRenew;
    QPushButton *btnExport;
    QPushButton *btnSaveSearch;
    QPushButton *btnForgetSearch;
    QPushButton *btnCancel;
    QProgressBar *prgWork;
    QLabel *lblStatus;
    QSplitter *splitter;

    // Commands
    // Asks the portfolio's password and opens it; with no portfolio at the path, offers to make one.
    void openPortfolio();
    void scanNow();
    void watchFolder();
    void addLicensePassword();
    // Scans, then renews the selected licenses, or every license the search matches, as the renew
    // dialog says.
    void renew();
    // Writes the search's licenses, in the table's order, with every field, as CSV.
    void exportCsv();
    void saveSearch();
    void forgetSearch();
    void showExpiring();
    void chooseLicense();

signals:
    // The user chose a license to open in the main window (double-click or Return).
    void licenseChosen(const QString &fileName);
    // A command's work in the background (a derivation, a scan, a renewal) ended and its outcome is
    // shown.
    void workFinished();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    void fillSearches();
    void applySearch();
    void showDetails();
    void updateBanner();
    void updateCommands();
    void showStatus(const QString &text);
    void adopt(std::unique_ptr<Portfolio> portfolio, LicenseKeyring keyring);
    // With no portfolio at the path: offers to make one (a new password, twice, and its strength;
    // the derivation off the window's thread), then to watch a folder.
    void offerNewPortfolio();
    // Saves the portfolio; redo makes the command's change again should another program have
    // saved meanwhile. The reason it failed, in words, or empty.
    QString save(const std::function<StoreOutcome()> &redo);
    // Scans the watched folders in the background, then runs then with the counts unless the scan failed.
    void scan(std::function<void(const ScanCounts &)> then);
    // Renew's dialog and run, on the scanned portfolio; selectedIds were selected before the scan.
    void renewScanned(const std::vector<int64_t> &selectedIds);
    // Runs work on a thread of its own, then done on the window's.
    void runInBackground(std::function<void()> work, std::function<void()> done);
    // Progress a worker reports, shown by the bar on the window's thread.
    std::function<void(int, int)> progressOnBar();
    // The bar, Cancel and the words of a command that can be stopped, while it runs.
    void showStoppableWork(const QString &words);

    Dialogs &m_dialogs;
    QString m_path;
    std::unique_ptr<Portfolio> m_portfolio;
    LicenseKeyring m_keyring;
    LicenseTableModel *m_model;
    std::vector<SidebarSearch> m_searches; // as the sidebar lists them
    QThread *m_worker = nullptr;
    std::atomic<bool> m_stop{false};
    bool m_asked = false;  // the password was asked at the first showing
    bool m_placed = false; // the remembered place was taken at the first showing
    FileDialog m_folderDialog;
    FileDialog m_exportDialog;
    std::function<IssuerKeyChoice()> m_issuerKey;
    RenewQuestion m_askRenewal;
};
