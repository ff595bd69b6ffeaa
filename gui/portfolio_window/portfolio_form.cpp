/*
 * A window over one portfolio of license files: a list of offered and saved searches, a table of
 * matches with lazily read rows, a details pane, and commands to open or make, scan, watch, add
 * passwords, renew and export. Long work runs through runInBackground on one QThread at a time:
 * the model is paused meanwhile, the result comes back in a shared struct, and the done step runs
 * on the window's thread after the thread finishes. Commands that change the portfolio save
 * through save or Portfolio::save, with a redo step run again when other programs saved meanwhile.
 * m_stop is the cancel flag that scan and renewal poll.
 */
#include "gui/portfolio_window/portfolio_form.h"

#include "gui/kit/background_work.h"
#include "gui/kit/busy_cursor.h"
#include "gui/kit/error_handler.h"
#include "gui/kit/program_settings.h"
#include "gui/kit/screen_placement.h"
#include "gui/kit/secret_text.h"
#include "license_model/field_names.h"
#include "portfolio/license_csv.h"
#include "portfolio/license_search.h"
#include "portfolio/new_portfolio.h"
#include "portfolio/portfolio_location.h"
#include "portfolio/portfolio_scan.h"
#include "portfolio/renew_batch.h"
#include "portfolio/sealed_file_storage.h"

#include <QCloseEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>

namespace {

// What a failed save or scan tells the user; empty when it succeeded.
QString storeProblem(const StoreOutcome &outcome)
{
    // Changed is checked before ok() so the user gets a retry hint rather than the store's reason;
    // a success gives an empty text.
    if (outcome.error == StoreError::Changed)
        return QStringLiteral("Other programs kept saving the portfolio; nothing was saved, try again.");
    return outcome.ok() ? QString() : QString::fromStdString(outcome.reason);
}

// These keys are written on every close and read only at the window's first show.
const QString kGeometry = QStringLiteral("PortfolioWindow/Geometry");
const QString kSplitter = QStringLiteral("PortfolioWindow/Splitter");

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *made = new QPushButton(caption, parent);
    made->setObjectName(QLatin1String(name));
    return made;
}

QString countText(std::size_t count)
{
    // Zero licenses gives "0 licenses"; only exactly one is singular.
    return count == 1 ? QStringLiteral("1 license") : QStringLiteral("%1 licenses").arg(count);
}

QString scanSummary(const ScanCounts &counts)
{
    // Damaged and unreadable files are added into one "damaged" figure: 2 damaged and 1 unreadable
    // show "damaged 3".
    QString text = QStringLiteral("new %1, changed %2, unchanged %3, locked %4, damaged %5, missing %6")
                       .arg(counts.added)
                       .arg(counts.changed)
                       .arg(counts.unchanged)
                       .arg(counts.locked)
                       .arg(counts.damaged + counts.unreadable)
                       .arg(counts.missing);
    return counts.stopped ? QStringLiteral("Scan stopped: ") + text : QStringLiteral("Scanned: ") + text;
}

// Every value of a license, its signature, its computer IDs and its history, as the details show them.
QString detailsText(const LicenseRecord &record, const std::vector<PortfolioEvent> &events)
{
    QStringList lines;
    lines << QStringLiteral("File: ") + QString::fromStdString(record.path);
    QString status = QString::fromStdString(statusWord(record.status));
    if (!record.problem.empty())
        status += QStringLiteral(" (") + QString::fromStdString(record.problem) + QLatin1Char(')');
    lines << QStringLiteral("Status: ") + status;
    // An empty set of texts means no password opened the file, so its signature is unknown as well
    // as its values.
    if (record.texts.empty())
        lines << QStringLiteral("Signature: not known");
    else
        lines << QStringLiteral("Signature: ") +
                     (record.isSigned ? QStringLiteral("signed by issuer key ") + QString::fromStdString(record.signer)
                                      : QStringLiteral("not signed"));
    QStringList ids;
    for (const int32_t id : record.ids)
        ids << QString::number(id);
    // The ids join as "12, 40" in the record's order, or "none" when it has no ids.
    lines << QStringLiteral("Authorized computer IDs: ") + (ids.isEmpty() ? QStringLiteral("none") : ids.join(", "));
    lines << QString();
    if (record.texts.empty())
        lines << QStringLiteral("Its values are not known: no known password opened it.");
    else
        for (const FieldRef field : allFields())
            lines << QString::fromStdString(fieldLabel(field)) + QStringLiteral(": ") +
                         QString::fromStdString(record.text(field));
    lines << QString() << QStringLiteral("History:");
    // Each event takes one line with two blanks between time, user and kind; a detail goes on its
    // own line, indented four blanks.
    for (const auto &event : events) {
        lines << QString::fromStdString(event.time) + QStringLiteral("  ") + QString::fromStdString(event.user) +
                     QStringLiteral("  ") + QString::fromStdString(eventWord(event.kind));
        if (!event.detail.empty())
            lines << QStringLiteral("    ") + QString::fromStdString(event.detail);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// m_path starts at the default portfolio path, converted from the file-name encoding; the model's
// parent is the window, which owns it.
TPortfolioForm::TPortfolioForm(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window), m_dialogs(dialogs), m_path(QFile::decodeName(defaultPortfolioPath().c_str())),
      m_model(new LicenseTableModel(this))
{
    setObjectName(QStringLiteral("PortfolioForm"));
    setWindowTitle(QStringLiteral("Portfolio"));
    createControls();
    fillSearches();
    // Failures the model reports on its own, such as page reads and refreshes deferred past a
    // pause, go to the status line.
    connect(m_model, &LicenseTableModel::readFailed, this, [this](const QString &reason) { showStatus(reason); });
    // renewScanned asks through this function; a cancelled dialog gives std::nullopt and nothing
    // is renewed.
    m_askRenewal = [this](const RenewRequest &request) -> std::optional<RenewAnswer> {
        RenewDialog dialog(request, this);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.answer();
    };
    resize(980, 600);
    // No portfolio is open yet, so only Open is enabled.
    updateCommands();
}

TPortfolioForm::~TPortfolioForm()
{
    // A scan stops at the next file; a derivation runs to its end. Neither outlives the window.
    m_stop = true;
    if (m_worker)
        m_worker->wait();
}

void TPortfolioForm::createControls()
{
    auto *layout = new QVBoxLayout(this);

    banner = new QWidget(this);
    banner->setObjectName(QStringLiteral("banner"));
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->setContentsMargins(0, 0, 0, 0);
    lblBanner = new QLabel(banner);
    lblBanner->setObjectName(QStringLiteral("lblBanner"));
    lblBanner->setWordWrap(true);
    btnShowExpiring = button(QStringLiteral("Show &Them"), "btnShowExpiring", banner);
    btnShowExpiring->setAccessibleName(QStringLiteral("Show the licenses that expire soon"));
    connect(btnShowExpiring, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, [this] { showExpiring(); }); });
    bannerLayout->addWidget(lblBanner, 1);
    bannerLayout->addWidget(btnShowExpiring);
    // The banner stays hidden until updateBanner finds licenses about to expire.
    banner->hide();
    layout->addWidget(banner);

    auto *commands = new QHBoxLayout;
    btnOpen = button(QStringLiteral("&Open..."), "btnOpen", this);
    btnOpen->setAccessibleName(QStringLiteral("Open the portfolio"));
    btnScan = button(QStringLiteral("Scan &Now"), "btnScan", this);
    btnScan->setAccessibleName(QStringLiteral("Scan the watched folders now"));
    btnWatch = button(QStringLiteral("&Watch a Folder..."), "btnWatch", this);
    btnWatch->setAccessibleName(QStringLiteral("Watch a folder of license files"));
    btnAddPassword = button(QStringLiteral("Add a &License Password..."), "btnAddPassword", this);
    btnAddPassword->setAccessibleName(QStringLiteral("Add a license password"));
    for (QPushButton *command : {btnOpen, btnScan, btnWatch, btnAddPassword})
        commands->addWidget(command);
    commands->addStretch(1);
    layout->addLayout(commands);

    auto *searchRow = new QHBoxLayout;
    auto *searchLabel = new QLabel(QStringLiteral("&Search:"), this);
    txtSearch = new QLineEdit(this);
    txtSearch->setObjectName(QStringLiteral("txtSearch"));
    txtSearch->setAccessibleName(QStringLiteral("Search"));
    txtSearch->setAccessibleDescription(QStringLiteral(
        "Words found in the company, the user or a serial; computer:ID, company:, user:, serial: or a field key "
        "such as char.3: before a word looks in that field alone."));
    txtSearch->setPlaceholderText(QStringLiteral("company, user, serial, computer:ID"));
    txtSearch->setClearButtonEnabled(true);
    txtSearch->setMinimumWidth(160);
    searchLabel->setBuddy(txtSearch);
    searchRow->addWidget(searchLabel);
    searchRow->addWidget(txtSearch, 1);
    btnRenew = button(QStringLiteral("&Renew..."), "btnRenew", this);
    btnRenew->setAccessibleName(QStringLiteral("Renew licenses"));
    searchRow->addWidget(btnRenew);
    btnExport = button(QStringLiteral("E&xport..."), "btnExport", this);
    btnExport->setAccessibleName(QStringLiteral("Export the search's licenses as CSV"));
    searchRow->addWidget(btnExport);
    layout->addLayout(searchRow);
    // Every change to the text parses the search again and, when it parses, resets the model with
    // the new query.
    connect(txtSearch, &QLineEdit::textChanged, this, [this] { applySearch(); });

    lblSearchProblem = new QLabel(this);
    lblSearchProblem->setObjectName(QStringLiteral("lblSearchProblem"));
    lblSearchProblem->hide();
    layout->addWidget(lblSearchProblem);

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName(QStringLiteral("splitter"));
    splitter->setChildrenCollapsible(false);

    auto *side = new QWidget(splitter);
    auto *sideLayout = new QVBoxLayout(side);
    sideLayout->setContentsMargins(0, 0, 0, 0);
    auto *searchesLabel = new QLabel(QStringLiteral("Searc&hes"), side);
    lstSearches = new QListWidget(side);
    lstSearches->setObjectName(QStringLiteral("lstSearches"));
    lstSearches->setAccessibleName(QStringLiteral("Searches"));
    searchesLabel->setBuddy(lstSearches);
    btnSaveSearch = button(QStringLiteral("Sa&ve Search..."), "btnSaveSearch", side);
    btnSaveSearch->setAccessibleName(QStringLiteral("Save the search"));
    btnForgetSearch = button(QStringLiteral("&Forget Search"), "btnForgetSearch", side);
    btnForgetSearch->setAccessibleName(QStringLiteral("Forget the saved search"));
    sideLayout->addWidget(searchesLabel);
    sideLayout->addWidget(lstSearches, 1);
    sideLayout->addWidget(btnSaveSearch);
    sideLayout->addWidget(btnForgetSearch);
    // A saved search puts its text into the box, which already applies the search through
    // textChanged. The explicit applySearch covers offered searches, where the text is not touched
    // but the base query changes.
    connect(lstSearches, &QListWidget::currentRowChanged, this, [this] {
        const int row = lstSearches->currentRow();
        if (row >= 0 && static_cast<std::size_t>(row) < m_searches.size() && m_searches[row].saved)
            txtSearch->setText(m_searches[row].text);
        applySearch();
        updateCommands();
    });
    connect(btnSaveSearch, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { saveSearch(); }); });
    connect(btnForgetSearch, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, [this] { forgetSearch(); }); });

    auto *middle = new QWidget(splitter);
    auto *middleLayout = new QVBoxLayout(middle);
    middleLayout->setContentsMargins(0, 0, 0, 0);
    auto *tableLabel = new QLabel(QStringLiteral("L&icenses"), middle);
    tblLicenses = new QTableView(middle);
    tblLicenses->setObjectName(QStringLiteral("tblLicenses"));
    tblLicenses->setAccessibleName(QStringLiteral("Licenses"));
    tblLicenses->setAccessibleDescription(
        QStringLiteral("The licenses the search matches. Return or a double-click opens one in the main window."));
    tblLicenses->setModel(m_model);
    // Enabling sorting makes the view call sort, which sets the model's order; with no portfolio
    // the reload returns an empty list.
    tblLicenses->setSortingEnabled(true);
    tblLicenses->sortByColumn(LicenseTableModel::File, Qt::AscendingOrder);
    tblLicenses->setSelectionBehavior(QAbstractItemView::SelectRows);
    tblLicenses->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tblLicenses->setWordWrap(false);
    tblLicenses->setTabKeyNavigation(false);
    // Rows of one height spare measuring each row; the view asks only for those it shows.
    tblLicenses->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The height is the font's line height plus 6 pixels, the same for every row.
    tblLicenses->verticalHeader()->setDefaultSectionSize(tblLicenses->fontMetrics().height() + 6);
    tblLicenses->verticalHeader()->hide();
    tblLicenses->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    tblLicenses->horizontalHeader()->setStretchLastSection(true);
    // The widths follow the Column enum's order; the last column also stretches to fill the view.
    const int widths[LicenseTableModel::ColumnCount] = {150, 70, 150, 110, 90, 85, 85, 90};
    for (int column = 0; column < LicenseTableModel::ColumnCount; ++column)
        tblLicenses->setColumnWidth(column, widths[column]);
    // The filter lets Return and Enter open the current license (see eventFilter).
    tblLicenses->installEventFilter(this);
    tableLabel->setBuddy(tblLicenses);
    middleLayout->addWidget(tableLabel);
    middleLayout->addWidget(tblLicenses, 1);
    connect(tblLicenses, &QTableView::doubleClicked, this,
            [this] { runGuarded(m_dialogs, [this] { chooseLicense(); }); });
    connect(tblLicenses->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { showDetails(); });
    // Every reset, whether from a query, sort or refresh, lands here. NoUpdate makes row 0 current
    // without selecting it. The count shows only once a portfolio is open, so the empty table
    // before opening does not report "0 licenses".
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // The first license is current, so its details show and the arrow keys start from it.
        if (m_model->rowCount() > 0)
            tblLicenses->selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
        showDetails();
        if (m_portfolio)
            showStatus(countText(m_model->ids().size()));
    });

    auto *right = new QWidget(splitter);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *detailsLabel = new QLabel(QStringLiteral("&Details"), right);
    txtDetails = new QPlainTextEdit(right);
    txtDetails->setObjectName(QStringLiteral("txtDetails"));
    txtDetails->setAccessibleName(QStringLiteral("Details of the license"));
    txtDetails->setReadOnly(true);
    txtDetails->setLineWrapMode(QPlainTextEdit::NoWrap);
    txtDetails->setTabChangesFocus(true);
    detailsLabel->setBuddy(txtDetails);
    rightLayout->addWidget(detailsLabel);
    rightLayout->addWidget(txtDetails, 1);

    splitter->addWidget(side);
    splitter->addWidget(middle);
    splitter->addWidget(right);
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 3);
    splitter->setStretchFactor(2, 1);
    // These sizes apply until showEvent restores the splitter state saved at the last close.
    splitter->setSizes({150, 560, 270});
    layout->addWidget(splitter, 1);

    auto *statusLayout = new QHBoxLayout;
    lblStatus = new QLabel(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    prgWork = new QProgressBar(this);
    prgWork->setObjectName(QStringLiteral("prgWork"));
    prgWork->setAccessibleName(QStringLiteral("Progress"));
    prgWork->hide();
    btnCancel = button(QStringLiteral("&Cancel"), "btnCancel", this);
    btnCancel->setAccessibleName(QStringLiteral("Stop the scan or the renewal"));
    btnCancel->hide();
    // Cancel only raises the flag; the work stops at its next check, and the window updates when
    // the thread's finished signal arrives.
    connect(btnCancel, &QPushButton::clicked, this, [this] { m_stop = true; });
    statusLayout->addWidget(lblStatus, 1);
    statusLayout->addWidget(prgWork);
    statusLayout->addWidget(btnCancel);
    layout->addLayout(statusLayout);

    connect(btnOpen, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { openPortfolio(); }); });
    connect(btnScan, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { scanNow(); }); });
    connect(btnWatch, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { watchFolder(); }); });
    connect(btnAddPassword, &QPushButton::clicked, this,
            [this] { runGuarded(m_dialogs, [this] { addLicensePassword(); }); });
    connect(btnRenew, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { renew(); }); });
    connect(btnExport, &QPushButton::clicked, this, [this] { runGuarded(m_dialogs, [this] { exportCsv(); }); });

    setTabOrder(btnOpen, btnScan);
    setTabOrder(btnScan, btnWatch);
    setTabOrder(btnWatch, btnAddPassword);
    setTabOrder(btnAddPassword, txtSearch);
    setTabOrder(txtSearch, btnRenew);
    setTabOrder(btnRenew, btnExport);
    setTabOrder(btnExport, lstSearches);
    setTabOrder(lstSearches, btnSaveSearch);
    setTabOrder(btnSaveSearch, btnForgetSearch);
    setTabOrder(btnForgetSearch, tblLicenses);
    setTabOrder(tblLicenses, txtDetails);
    setTabOrder(txtDetails, btnShowExpiring);
    setTabOrder(btnShowExpiring, btnCancel);
}

// The offered searches come first, built for the current warning days, then the saved ones.
void TPortfolioForm::fillSearches()
{
    // The name is read before clear so the same search can stay current after the list is rebuilt.
    const QString current = lstSearches->currentItem() ? lstSearches->currentItem()->text() : QString();
    m_searches = offeredSearches(warningDays());
    for (auto &search : savedSearches())
        m_searches.push_back(search);
    // The blocker lasts to the end, including setCurrentRow, so a rebuild never applies a search
    // itself; callers that need one must select a row or call applySearch.
    const QSignalBlocker quiet(lstSearches);
    lstSearches->clear();
    int row = 0;
    for (std::size_t at = 0; at < m_searches.size(); ++at) {
        lstSearches->addItem(m_searches[at].name);
        // When names repeat, the later entry wins, so a saved search named like an offered one
        // becomes current. A name no longer present leaves row 0.
        if (m_searches[at].name == current)
            row = static_cast<int>(at);
    }
    lstSearches->setCurrentRow(row);
}

void TPortfolioForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Geometry is restored only on the first show, so a window hidden and shown again keeps where
    // the user moved it.
    if (!m_placed) {
        m_placed = true;
        QSettings settings = programSettings();
        restoreGeometry(settings.value(kGeometry).toByteArray());
        splitter->restoreState(settings.value(kSplitter).toByteArray());
        keepOnScreen(this);
    }
    // The password is asked once the window is up, so the question has a window to stand over.
    if (!m_asked && !m_portfolio) {
        // m_asked limits the automatic question to one per window; after a cancel the user opens
        // the portfolio with Open.
        m_asked = true;
        QMetaObject::invokeMethod(
            this, [this] { runGuarded(m_dialogs, [this] { openPortfolio(); }); }, Qt::QueuedConnection);
    }
}

void TPortfolioForm::closeEvent(QCloseEvent *event)
{
    // Geometry and splitter state are stored on every close, with or without a portfolio.
    QSettings settings = programSettings();
    settings.setValue(kGeometry, saveGeometry());
    settings.setValue(kSplitter, splitter->saveState());
    QWidget::closeEvent(event);
}

bool TPortfolioForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tblLicenses && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Both the main Return key and the keypad Enter open the license; returning true keeps the
        // table from also handling the key.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            runGuarded(m_dialogs, [this] { chooseLicense(); });
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

std::function<void(int, int)> TPortfolioForm::progressOnBar()
{
    // The callback runs on the worker thread, so it posts each update to the window's thread,
    // where widgets may be touched. Each update sets the range before the value.
    return [this](int done, int total) {
        QMetaObject::invokeMethod(
            this,
            [this, done, total] {
                prgWork->setMaximum(total);
                prgWork->setValue(done);
            },
            Qt::QueuedConnection);
    };
}

void TPortfolioForm::showStoppableWork(const QString &words)
{
    // Busy until the work's first progress gives the bar its range.
    prgWork->setRange(0, 0);
    prgWork->show();
    btnCancel->show();
    showStatus(words);
}

// Callers check isBusy first, so there is one worker at a time. m_stop is cleared for the new
// work. The model is paused so that the table reads no page from the window's thread while the
// worker uses the portfolio.
void TPortfolioForm::runInBackground(std::function<void()> work, std::function<void()> done)
{
    m_stop = false;
    m_model->setPaused(true);
    m_worker = QThread::create(std::move(work));
    // finished is emitted on the worker thread, and this slot runs queued on the window's thread
    // because its context is the window.
    connect(m_worker, &QThread::finished, this, [this, done = std::move(done)] {
        // deleteLater because the thread object is still emitting the signal that called this
        // slot.
        m_worker->deleteLater();
        m_worker = nullptr;
        // Unpausing runs any refresh asked for during the work before done runs.
        m_model->setPaused(false);
        prgWork->hide();
        btnCancel->hide();
        runGuarded(m_dialogs, done);
        updateCommands();
        // done may have begun the command's next step (a renewal after its scan).
        if (!isBusy())
            emit workFinished();
    });
    m_worker->start();
    updateCommands();
}

void TPortfolioForm::updateCommands()
{
    const bool idle = !isBusy();
    btnOpen->setEnabled(idle && !m_portfolio);
    for (QPushButton *command : {btnScan, btnWatch, btnAddPassword, btnRenew, btnExport})
        command->setEnabled(idle && m_portfolio);
    btnSaveSearch->setEnabled(m_portfolio != nullptr);
    const int row = lstSearches->currentRow();
    btnForgetSearch->setEnabled(row >= 0 && static_cast<std::size_t>(row) < m_searches.size() &&
                                m_searches[static_cast<std::size_t>(row)].saved);
}

void TPortfolioForm::showStatus(const QString &text)
{
    lblStatus->setText(text);
}

void TPortfolioForm::openPortfolio()
{
    // A portfolio already open, or work in progress, makes the call do nothing; the queued call
    // from showEvent can therefore meet either.
    if (m_portfolio || isBusy())
        return;
    const std::string path = QFile::encodeName(m_path).toStdString();
    // A missing file leads to the offer to make one rather than to a password question.
    if (!QFile::exists(m_path)) {
        offerNewPortfolio();
        return;
    }
    auto entered = m_dialogs.inputQuery(
        {QStringLiteral("Open the Portfolio"), QStringLiteral("The portfolio's password:"), QString(), 1024, true});
    if (!entered)
        return;
    // The password is shared because both the work and done closures hold it.
    auto password = std::make_shared<SecretBytes>(*entered, SecretBytes::Encoding::Utf8);
    struct Opened {
        StoreOutcome outcome;
        std::unique_ptr<Portfolio> portfolio;
        LicenseKeyring keyring;
    };
    // The worker fills this struct and done reads it after finished, so neither reads while the
    // other writes.
    auto opened = std::make_shared<Opened>();
    showStatus(QStringLiteral("Opening the portfolio..."));
    runInBackground(
        [path, password, opened] {
            std::unique_ptr<SealedFileStorage> storage;
            // Each step runs only when the one before succeeded; the portfolio is handed over only
            // when all three succeed, so any failure leaves opened->portfolio null.
            opened->outcome = SealedFileStorage::open(path, password->view(), storage);
            if (!opened->outcome.ok())
                return;
            auto portfolio = std::make_unique<Portfolio>(std::move(storage));
            opened->outcome = portfolio->prepareOpened();
            if (opened->outcome.ok())
                opened->outcome = opened->keyring.load(*portfolio);
            if (opened->outcome.ok())
                opened->portfolio = std::move(portfolio);
        },
        [this, password, opened]() mutable {
            // The password's guarded copy goes as soon as the derivation is done.
            password.reset();
            // On failure the window stays without a portfolio, Open stays enabled, and the store's
            // reason is shown.
            if (!opened->outcome.ok()) {
                showStatus(QString());
                m_dialogs.showMessage(QString::fromStdString(opened->outcome.reason));
                return;
            }
            adopt(std::move(opened->portfolio), std::move(opened->keyring));
        });
}

void TPortfolioForm::offerNewPortfolio()
{
    const auto make = m_dialogs.askChoice(
        {QStringLiteral("No Portfolio"),
         QStringLiteral("There is no portfolio at %1.\nMake one there? It keeps every license of the folders it "
                        "watches, sealed with a password of its own.")
             .arg(m_path),
         {QStringLiteral("&Make a Portfolio...")}});
    if (!make)
        return;
    // The strengths of a license password; the weakest, for tests only, is not offered.
    NewPasswordRequest request;
    request.title = QStringLiteral("New Portfolio Password");
    request.fileName = m_path;
    // Each strength goes to the dialog as an int and comes back the same way, cast to
    // SealStrength.
    request.strengths = {
        {QStringLiteral("Interactive (64 MiB, the default)"), static_cast<int>(SealStrength::Interactive)},
        {QStringLiteral("Moderate (256 MiB, slower to open)"), static_cast<int>(SealStrength::Moderate)}};
    request.defaultStrength = static_cast<int>(SealStrength::Interactive);
    auto answer = m_dialogs.askNewPassword(request);
    if (!answer)
        return;
    auto password = std::make_shared<SecretBytes>(answer->password, SecretBytes::Encoding::Utf8);
    const auto strength = static_cast<SealStrength>(answer->strength);
    const std::string path = QFile::encodeName(m_path).toStdString();
    struct Made {
        StoreOutcome outcome;
        std::unique_ptr<Portfolio> portfolio;
    };
    auto made = std::make_shared<Made>();
    showStatus(QStringLiteral("Making the portfolio..."));
    // Making the portfolio seals it with the chosen strength, which is costly, so it runs off the
    // window's thread.
    runInBackground([path, password, strength,
                     made] { made->outcome = makeNewPortfolio(path, password->view(), strength, made->portfolio); },
                    [this, password, made]() mutable {
                        password.reset();
                        if (!made->outcome.ok()) {
                            showStatus(QString());
                            m_dialogs.showMessage(QString::fromStdString(made->outcome.reason));
                            return;
                        }
                        // A new portfolio has no license passwords yet, so the keyring starts
                        // empty.
                        adopt(std::move(made->portfolio), LicenseKeyring());
                        showStatus(QStringLiteral("Made the portfolio %1.").arg(m_path));
                        const auto watch = m_dialogs.askChoice(
                            {QStringLiteral("Watch a Folder"),
                             QStringLiteral("The new portfolio watches no folder yet. Watch a folder of license "
                                            "files now? Scan Now then reads its licenses."),
                             {QStringLiteral("&Watch a Folder...")}});
                        // Declining leaves the portfolio open with no folder; Watch a Folder stays
                        // available.
                        if (watch)
                            watchFolder();
                    });
}

void TPortfolioForm::adopt(std::unique_ptr<Portfolio> portfolio, LicenseKeyring keyring)
{
    // The order matters: the model needs the portfolio before applySearch sets the current
    // search's query, and the banner and commands read m_portfolio.
    m_portfolio = std::move(portfolio);
    m_keyring = std::move(keyring);
    m_model->setPortfolio(m_portfolio.get());
    applySearch();
    updateBanner();
    updateCommands();
}

void TPortfolioForm::updateBanner()
{
    if (!m_portfolio) {
        banner->hide();
        return;
    }
    LicenseQuery query;
    query.expiringDays = warningDays();
    std::vector<int64_t> ids;
    // The banner uses the default order and only the count. A read failure hides it, just as no
    // expiring license does.
    if (!m_portfolio->licenseIds(query, {}, ids).ok() || ids.empty()) {
        banner->hide();
        return;
    }
    // With 1 id and 30 warning days the text reads "1 license expires within 30 days."
    lblBanner->setText((ids.size() == 1 ? QStringLiteral("%1 license expires within %2 days.")
                                        : QStringLiteral("%1 licenses expire within %2 days."))
                           .arg(ids.size())
                           .arg(*query.expiringDays));
    banner->show();
}

void TPortfolioForm::showExpiring()
{
    const int days = warningDays();
    // Only an offered expiring search for the current warning days matches; when none exists the
    // click does nothing.
    for (std::size_t at = 0; at < m_searches.size(); ++at)
        if (!m_searches[at].saved && m_searches[at].kind == SidebarSearch::Kind::Expiring &&
            m_searches[at].days == days) {
            // Clearing the text first means selecting the row applies the bare expiring query.
            txtSearch->clear();
            lstSearches->setCurrentRow(static_cast<int>(at));
            tblLicenses->setFocus();
            return;
        }
}

void TPortfolioForm::applySearch()
{
    const int row = lstSearches->currentRow();
    // The base query is the current sidebar search's; parseSearch then adds the terms typed in the
    // box.
    LicenseQuery query = row >= 0 && static_cast<std::size_t>(row) < m_searches.size()
                             ? m_searches[static_cast<std::size_t>(row)].query()
                             : LicenseQuery();
    const std::string problem = parseSearch(txtSearch->text().toStdString(), query);
    lblSearchProblem->setText(QString::fromStdString(problem));
    lblSearchProblem->setVisible(!problem.empty());
    // A search that does not parse shows its problem and leaves the table on the last good query.
    if (!problem.empty())
        return;
    if (const QString failed = m_model->setQuery(query); !failed.isEmpty())
        showStatus(failed);
}

void TPortfolioForm::showDetails()
{
    const QModelIndex current = tblLicenses->currentIndex();
    const auto record = current.isValid() ? m_model->record(current.row()) : std::nullopt;
    // Details are blank while work runs, because reading events would use the portfolio from the
    // window's thread at the same time as the worker.
    if (!record || !m_portfolio || isBusy()) {
        txtDetails->clear();
        return;
    }
    std::vector<PortfolioEvent> events;
    // A failed event read still shows the record, with an empty history, and puts the reason on
    // the status line.
    if (const StoreOutcome read = m_portfolio->events(record->path, {}, events); !read.ok())
        showStatus(QString::fromStdString(read.reason));
    txtDetails->setPlainText(detailsText(*record, events));
}

void TPortfolioForm::chooseLicense()
{
    const QModelIndex current = tblLicenses->currentIndex();
    if (!current.isValid() || isBusy())
        return;
    // Nothing is emitted for a row whose record cannot be read.
    if (const auto record = m_model->record(current.row()))
        emit licenseChosen(QFile::decodeName(record->path.c_str()));
}

LicenseOutcome TPortfolioForm::openLicense(LicenseSession &session, const QString &fileName)
{
    const std::string path = QFile::encodeName(fileName).toStdString();
    // With no portfolio, or while busy, the answer is VL_ERR_PASSWORD without touching the
    // keyring.
    if (!m_portfolio || isBusy())
        return LicenseOutcome{VL_ERR_PASSWORD};
    std::optional<LicenseRecord> record;
    if (const StoreOutcome read = m_portfolio->license(path, record); !read.ok())
        showStatus(QString::fromStdString(read.reason));
    // A file whose key identity the portfolio has no key for costs a derivation: off the window's
    // thread, as every derivation of the windows.
    const int64_t preferred = record ? record->passwordId : 0;
    // The closure captures locals by reference; that holds because run returns the closure's
    // result, so the closure has finished when run returns.
    return BackgroundWork::run(QStringLiteral("Opening the license file..."), [&] {
        int64_t openedBy = 0;
        // Which password opened the file is not used here.
        return m_keyring.open(session, path, preferred, openedBy);
    });
}

QString TPortfolioForm::save(const std::function<StoreOutcome()> &redo)
{
    // redo is what save runs again on the portfolio when other programs saved meanwhile; it gives
    // up with Changed, which storeProblem words as a retry.
    return storeProblem(m_portfolio->save(redo));
}

void TPortfolioForm::scanNow()
{
    if (!m_portfolio || isBusy())
        return;
    scan([this](const ScanCounts &counts) { showStatus(scanSummary(counts)); });
}

void TPortfolioForm::scan(std::function<void(const ScanCounts &)> then)
{
    struct Scanned {
        StoreOutcome outcome;
        ScanCounts counts;
    };
    auto scanned = std::make_shared<Scanned>();
    // The raw pointer stays valid because the destructor waits for the worker.
    Portfolio *portfolio = m_portfolio.get();
    ScanOptions options;
    // Both callbacks are copied into the worker: one posts progress to the bar, the other reads
    // the atomic stop flag.
    options.progress = progressOnBar();
    options.stopRequested = [this] { return m_stop.load(); };
    showStoppableWork(QStringLiteral("Scanning..."));
    runInBackground(
        [portfolio, options, scanned] {
            // A failed scan is not saved, and the done step reports its reason.
            scanned->outcome = scanPortfolio(*portfolio, options, scanned->counts);
            if (!scanned->outcome.ok())
                return;
            // Another program's save meanwhile: the scan is made again on its portfolio.
            scanned->outcome = portfolio->save([&] { return scanPortfolio(*portfolio, options, scanned->counts); });
        },
        [this, scanned, then = std::move(then)] {
            // The keys the scan derived are the portfolio's now; the window opens with them too.
            m_keyring.load(*m_portfolio);
            // The model and banner are refreshed even after a failure, because the scan may have
            // changed the portfolio before it failed.
            m_model->refresh();
            updateBanner();
            if (!scanned->outcome.ok()) {
                showStatus(QString());
                m_dialogs.showMessage(storeProblem(scanned->outcome));
                return;
            }
            // then runs only after a scan that ran and saved; a stopped scan still counts as
            // success here and passes counts.stopped along.
            then(scanned->counts);
        });
}

void TPortfolioForm::watchFolder()
{
    if (!m_portfolio || isBusy())
        return;
    m_folderDialog.title = QStringLiteral("Watch a Folder of License Files");
    if (!m_dialogs.executeFolder(m_folderDialog) || m_folderDialog.fileName.isEmpty())
        return;
    const std::string folder = normalFolder(QFile::encodeName(m_folderDialog.fileName).toStdString());
    bool added = false;
    // The same step adds the folder now and serves save as its redo, so added reflects the last
    // run.
    const auto watch = [&] { return m_portfolio->watch(folder, added); };
    if (const StoreOutcome watched = watch(); !watched.ok()) {
        m_dialogs.showMessage(QString::fromStdString(watched.reason));
        return;
    }
    if (const QString problem = save(watch); !problem.isEmpty()) {
        m_dialogs.showMessage(problem);
        return;
    }
    // A folder watched already is not an error: the save still runs and the status says so.
    showStatus(
        (added ? QStringLiteral("Watching %1; Scan Now reads its licenses.") : QStringLiteral("%1 is watched already."))
            .arg(QString::fromStdString(folder)));
}

void TPortfolioForm::addLicensePassword()
{
    if (!m_portfolio || isBusy())
        return;
    auto entered =
        m_dialogs.inputQuery({QStringLiteral("Add a License Password"),
                              QStringLiteral("A password that opens license files:"), QString(), 1024, true});
    if (!entered)
        return;
    const SecretBytes password(*entered, SecretBytes::Encoding::Utf8);
    // An empty password is ignored without a message.
    if (password.view().empty())
        return;
    bool added = false;
    const auto add = [&] { return m_portfolio->addPassword(password.view(), added); };
    if (const StoreOutcome stored = add(); !stored.ok()) {
        m_dialogs.showMessage(QString::fromStdString(stored.reason));
        return;
    }
    if (const QString problem = save(add); !problem.isEmpty()) {
        m_dialogs.showMessage(problem);
        return;
    }
    // The keyring is reloaded after the save so openLicense tries the new password too.
    m_keyring.load(*m_portfolio);
    showStatus(added ? QStringLiteral("Added the license password; Scan Now tries it on the locked licenses.")
                     : QStringLiteral("The portfolio knows that password already."));
}

void TPortfolioForm::saveSearch()
{
    const int row = lstSearches->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_searches.size())
        return;
    const SidebarSearch &base = m_searches[static_cast<std::size_t>(row)];
    const QString text = txtSearch->text();
    // The name offered is the typed text, or the base search's name when the box is empty.
    const auto name = m_dialogs.inputQuery({QStringLiteral("Save the Search"), QStringLiteral("The search's name:"),
                                            text.isEmpty() ? base.name : text, 64, false});
    // A cancel or a name that is only blanks saves nothing; the name is stored trimmed.
    if (!name || name->trimmed().isEmpty())
        return;
    std::vector<SidebarSearch> saved = savedSearches();
    // A name given again replaces its search.
    std::erase_if(saved, [&](const SidebarSearch &search) { return search.name == name->trimmed(); });
    // The saved search keeps the base search's kind and days, together with the typed text.
    saved.push_back({name->trimmed(), base.kind, base.days, text, true});
    keepSavedSearches(saved);
    {
        const QSignalBlocker quiet(lstSearches);
        fillSearches();
    }
    const auto found = std::find_if(m_searches.begin(), m_searches.end(), [&](const SidebarSearch &search) {
        return search.saved && search.name == name->trimmed();
    });
    // Selecting the saved row fires currentRowChanged, which puts its text in the box and applies
    // it.
    lstSearches->setCurrentRow(static_cast<int>(found - m_searches.begin()));
}

void TPortfolioForm::forgetSearch()
{
    const int row = lstSearches->currentRow();
    if (row < 0 || static_cast<std::size_t>(row) >= m_searches.size() ||
        !m_searches[static_cast<std::size_t>(row)].saved)
        return;
    const QString name = m_searches[static_cast<std::size_t>(row)].name;
    std::vector<SidebarSearch> saved = savedSearches();
    // Every saved search with that name goes.
    std::erase_if(saved, [&](const SidebarSearch &search) { return search.name == name; });
    keepSavedSearches(saved);
    fillSearches();
    lstSearches->setCurrentRow(0);
}

void TPortfolioForm::renew()
{
    if (!m_portfolio || isBusy())
        return;
    std::vector<int64_t> selectedIds;
    // Ids are taken from the rows before the scan, because the scan's refresh resets the model and
    // drops the selection.
    for (const QModelIndex &row : tblLicenses->selectionModel()->selectedRows())
        selectedIds.push_back(m_model->ids()[static_cast<std::size_t>(row.row())]);
    // What the portfolio knows must be what the files hold, as the tool's renew has it: a scan
    // first, which costs a look at each file's stamp when nothing changed. A file changed since the
    // last scan is then renewed from what it holds now rather than refused, and the preview shows
    // what is written.
    scan([this, selectedIds](const ScanCounts &counts) {
        // A stopped scan means the portfolio may not match the files, so nothing is renewed.
        if (counts.stopped) {
            showStatus(QStringLiteral("The scan was stopped; nothing was renewed."));
            return;
        }
        showStatus(scanSummary(counts));
        // This runs inside the scan's done step; renewScanned starts a new worker, so workFinished
        // waits for the renewal.
        renewScanned(selectedIds);
    });
}

void TPortfolioForm::renewScanned(const std::vector<int64_t> &selectedIds)
{
    std::vector<LicenseRecord> selected;
    // The selected licenses are read again by id, so they reflect what the scan just stored.
    if (const StoreOutcome read = m_portfolio->licensesByIds(selectedIds, selected); !read.ok()) {
        m_dialogs.showMessage(QString::fromStdString(read.reason));
        return;
    }
    // Every license of the search is read once, when the dialog first asks about them.
    std::optional<std::vector<LicenseRecord>> matched;
    // With all false the answer is the selected licenses. With all true it is every match of the
    // model's query, read once; a failed read leaves that list as the store left it and reports on
    // the status line.
    const auto records = [&](bool all) -> const std::vector<LicenseRecord> & {
        if (!all)
            return selected;
        if (!matched) {
            matched.emplace();
            if (const StoreOutcome read = m_portfolio->licenses(m_model->query(), *matched); !read.ok())
                showStatus(QString::fromStdString(read.reason));
        }
        return *matched;
    };
    // Without an issuer-key source the choice is empty, and its key id is what the dialog and the
    // passphrase question show.
    const IssuerKeyChoice key = m_issuerKey ? m_issuerKey() : IssuerKeyChoice();
    RenewRequest request;
    request.selected = static_cast<int>(selected.size());
    request.matched = static_cast<int>(m_model->ids().size());
    request.signKeyId = key.keyId;
    // These callbacks capture locals by reference; they are used only while m_askRenewal runs,
    // which returns before the locals go.
    request.anySigned = [&](bool all) {
        const auto &list = records(all);
        return std::any_of(list.begin(), list.end(), [](const LicenseRecord &r) { return r.isSigned; });
    };
    request.preview = [&](bool all, const RenewPlan &plan) {
        // Only the first 200 items are listed. With 250 items, 240 of them renewable, the preview
        // starts "240 renewed, 10 not renewed", lists 200 lines and ends "and 50 more".
        constexpr std::size_t kShown = 200;
        const std::vector<RenewItem> items = planRenewals(records(all), plan);
        QStringList lines;
        std::size_t renewable = 0;
        for (const auto &item : items) {
            renewable += item.problem.empty() ? 1 : 0;
            if (static_cast<std::size_t>(lines.size()) < kShown)
                lines << QString::fromStdString(item.record.path) + QStringLiteral(": ") +
                             QString::fromStdString(item.problem.empty() ? plannedMoves(item)
                                                                         : "not renewed: " + item.problem);
        }
        if (items.size() > kShown)
            lines << QStringLiteral("and %1 more").arg(items.size() - kShown);
        lines.prepend(QStringLiteral("%1 renewed, %2 not renewed").arg(renewable).arg(items.size() - renewable));
        return lines.join(QLatin1Char('\n'));
    };
    const auto answer = m_askRenewal(request);
    if (!answer)
        return;
    std::shared_ptr<SecretBytes> passphrase;
    // A signed renewal needs the key's passphrase; cancelling it renews nothing.
    if (answer->sign) {
        auto typed = m_dialogs.inputQuery({QStringLiteral("Issuer Key Passphrase"),
                                           QStringLiteral("The passphrase of issuer key %1:").arg(key.keyId), QString(),
                                           1024, true});
        if (!typed)
            return;
        passphrase = std::make_shared<SecretBytes>(*typed, SecretBytes::Encoding::Utf8);
    }
    struct Renewal {
        std::vector<RenewItem> items;
        StoreOutcome outcome;
        std::string keyProblem;
    };
    auto renewal = std::make_shared<Renewal>();
    // The items are planned on the window's thread from the dialog's choice, before the worker
    // starts; renewPlanned then fills in each item's outcome.
    renewal->items = planRenewals(records(answer->all), answer->plan);
    Portfolio *portfolio = m_portfolio.get();
    // Raw pointers into the window stay valid because the destructor waits for the worker.
    LicenseKeyring *keyring = &m_keyring;
    RenewRunOptions options;
    options.progress = progressOnBar();
    options.stopRequested = [this] { return m_stop.load(); };
    const std::string keyFile = QFile::encodeName(key.keyFile).toStdString();
    const std::string product = key.product.toStdString();
    showStoppableWork(QStringLiteral("Renewing..."));
    runInBackground(
        [renewal, passphrase, options, portfolio, keyring, keyFile, product]() mutable {
            IssuerKey issuerKey;
            // The signer refers to the local issuer key, and both live on the worker only;
            // options.signer is set only once the key opened.
            Signer signer(issuerKey);
            signer.product = product;
            if (passphrase) {
                // The key's derivation, as the licenses' saves, stays off the window's thread.
                const LicenseOutcome opened = issuerKey.open(keyFile, passphrase->data());
                passphrase.reset();
                if (!opened.ok()) {
                    renewal->keyProblem = opened.reason();
                    // When the key does not open, no license is touched and no save happens.
                    return;
                }
                options.signer = &signer;
            }
            renewal->outcome = renewPlanned(*portfolio, *keyring, renewal->items, options);
        },
        [this, renewal] {
            // The refresh runs even when nothing was renewed, because the scan before this already
            // changed the portfolio.
            m_model->refresh();
            updateBanner();
            if (!renewal->keyProblem.empty()) {
                showStatus(QString());
                m_dialogs.showMessage(QStringLiteral("The issuer key was not opened: ") +
                                      QString::fromStdString(renewal->keyProblem));
                return;
            }
            // At most 50 failures are listed; with 70 failures the report lists 50 paths and "and
            // 20 more".
            constexpr int kListed = 50;
            int renewed = 0;
            QStringList notRenewed;
            for (const auto &item : renewal->items) {
                if (item.renewed) {
                    ++renewed;
                    continue;
                }
                if (notRenewed.size() < kListed)
                    notRenewed << QString::fromStdString(item.record.path) + QStringLiteral(": ") +
                                      QString::fromStdString(item.problem);
            }
            const int failed = static_cast<int>(renewal->items.size()) - renewed;
            if (failed > kListed)
                notRenewed << QStringLiteral("and %1 more").arg(failed - kListed);
            const QString summary = QStringLiteral("%1 renewed, %2 not renewed").arg(renewed).arg(failed);
            showStatus(summary);
            QString report = summary;
            // Items marked renewed are counted even when the save failed, and the report adds that
            // the portfolio was not saved.
            if (!renewal->outcome.ok())
                report += QStringLiteral("\n\nThe portfolio was not saved: ") +
                          QString::fromStdString(renewal->outcome.reason);
            if (!notRenewed.isEmpty())
                report += QStringLiteral("\n\n") + notRenewed.join(QLatin1Char('\n'));
            m_dialogs.showMessage(report);
        });
}

void TPortfolioForm::exportCsv()
{
    if (!m_portfolio || isBusy())
        return;
    m_exportDialog.title = QStringLiteral("Export the Licenses as CSV");
    m_exportDialog.filter = QStringLiteral("CSV Files (*.csv)|*.csv|All Files (*.*)|*.*");
    if (!m_dialogs.executeSave(m_exportDialog) || m_exportDialog.fileName.isEmpty())
        return;
    // The export runs on the window's thread, under a busy cursor.
    const BusyCursor busy;
    // QSaveFile writes beside the target and replaces it only at commit, so a failed export leaves
    // any earlier file as it was.
    QSaveFile file(m_exportDialog.fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        m_dialogs.showMessage(QStringLiteral("%1: %2").arg(m_exportDialog.fileName, file.errorString()));
        return;
    }
    // The header is written even when the list is empty, giving a file of one line.
    const std::string header = licensesCsvHeader();
    file.write(header.data(), static_cast<qint64>(header.size()));
    // A page at a time, as the table reads them: a long list is never all in memory at once.
    const std::vector<int64_t> &ids = m_model->ids();
    // 450 ids are read in three pages: 0 to 199, 200 to 399, and 400 to 449.
    for (std::size_t from = 0; from < ids.size(); from += LicenseTableModel::kPageRows) {
        const std::size_t to = std::min(ids.size(), from + LicenseTableModel::kPageRows);
        std::vector<LicenseRecord> records;
        if (const StoreOutcome read = m_portfolio->licensesByIds(
                {ids.begin() + static_cast<std::ptrdiff_t>(from), ids.begin() + static_cast<std::ptrdiff_t>(to)},
                records);
            !read.ok()) {
            // A failed page read discards everything written so far.
            file.cancelWriting();
            m_dialogs.showMessage(QString::fromStdString(read.reason));
            return;
        }
        const std::string rows = licensesCsvRows(records);
        file.write(rows.data(), static_cast<qint64>(rows.size()));
    }
    // commit also fails when an earlier write failed, so this one check covers them.
    if (!file.commit()) {
        m_dialogs.showMessage(QStringLiteral("%1: %2").arg(m_exportDialog.fileName, file.errorString()));
        return;
    }
    // The count is the number of ids in the list, and the file name is the one chosen in the
    // dialog.
    showStatus(QStringLiteral("Exported %1 to %2").arg(countText(ids.size()), m_exportDialog.fileName));
}
