#include "gui/main_window/main_form.h"

#include "gui/computer_list/auth_comps_form.h"
#include "gui/kit/app_error.h"
#include "gui/kit/background_work.h"
#include "gui/kit/busy_cursor.h"
#include "gui/kit/date_conversion.h"
#include "gui/kit/error_handler.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/int_conversion.h"
#include "gui/kit/program_settings.h"
#include "gui/kit/screen_placement.h"
#include "gui/kit/secret_text.h"
#include "gui/kit/text_file.h"
#include "gui/main_window/date_tooltip.h"
#include "gui/main_window/file_drop_handler.h"
#include "gui/main_window/form_layout.h"
#include "gui/main_window/hot_track_delegate.h"
#include "gui/main_window/paired_key_events.h"
#include "gui/main_window/recent_files_menu.h"
#include "gui/main_window/signature_status.h"
#include "gui/main_window/signature_status_line.h"
#include "gui/main_window/slot_text.h"
#include "gui/portfolio_window/portfolio_form.h"

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QWindow>

#include <cstdlib>
#include <cstring>

namespace {

const QSize kOuterSize(335, 433);
const QString kOpenFirst = QStringLiteral("Please open a License File first.");
const QString kLicenseFilter = QStringLiteral("License Files (*.lf;*ini) |*.lf;*.ini| All Files (*.*) | *.*");

// Index of a tree item within the depth-first order, kept on the item so lookups cost nothing.
constexpr int kIndexRole = Qt::UserRole;

QString defaultPassword()
{
    // Read only: the program never writes the setting back.
    return programSettings().value(QStringLiteral("DefaultPassword"), QStringLiteral("tulipcab")).toString();
}

} // namespace

TMainForm::TMainForm(Dialogs &dialogs, const QString &programFolder, QWidget *parent)
    : QMainWindow(parent), m_dialogs(dialogs), m_programFolder(programFolder), m_template(programFolder),
      m_exit([](int status) { std::_Exit(status); }), m_newLicense(dialogs, kLicenseFilter), m_changePassword(dialogs),
      m_issuerKey(dialogs), m_issuerKeyCommand(dialogs, m_issuerKey)
{
    // The pictures live in a static library; this pulls their registration into the program.
    Q_INIT_RESOURCE(quillmark);

    setWindowTitle(QStringLiteral("Quillmark Utility"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);

    static const char *const pictures[] = {"closed_folder", "open_folder", "letter_page",
                                           "digit_circle",  "stopwatch",   "floppy_disk"};
    for (size_t i = 0; i < Images.size(); ++i)
        Images[i] = QIcon(QStringLiteral(":/images/%1.png").arg(QLatin1String(pictures[i])));

    createControls();
    createMenu();
    BackgroundWork::setWindow(this);
    m_signatureLine = new SignatureStatusLine(this);
    m_newLicense.setIssuerKey(&m_issuerKey);
    new FileDropHandler(this, [this](const QString &fileName) { openLicenseFile(fileName); });
    new DateTooltip(TreeView);

    std::vector<TreeTextNode> catalogue;
    for (const auto &entry : fieldCatalogue())
        catalogue.push_back({entry.level, QString::fromLatin1(entry.caption)});
    rebuildTree(catalogue);

    // Sizes of 0 or less are refused.
    setMinimumSize(1, 1);
    move(379, 126);
    resize(kOuterSize);
}

void TMainForm::setAuthCompsForm(TAuthCompsForm *form)
{
    m_authCompsForm = form;
    form->setLicense(&m_license);
    // The ID list is signed: a change needs the issuer key as a field's does.
    form->setListChangeHooks(
        [this](const LicenseChanges &changes) { return changeLicense(changes, FieldKind::None, 0); },
        [this](int32_t result) {
            if (result == VL_ERR_ISSUER_FIELD)
                explainIssuerFieldRefusal();
            showSignature();
        });
}

void TMainForm::setPortfolioForm(TPortfolioForm *form)
{
    m_portfolioForm = form;
    connect(form, &TPortfolioForm::licenseChosen, this, &TMainForm::openFromPortfolio);
    form->setIssuerKeySource([this] {
        if (!m_issuerKey.isChosen())
            return IssuerKeyChoice();
        return IssuerKeyChoice{m_issuerKey.keyFile(), m_issuerKey.keyId(), m_issuerKey.product()};
    });
}

void TMainForm::setExitFunction(std::function<void(int)> exitFunction)
{
    m_exit = std::move(exitFunction);
}

void TMainForm::createControls()
{
    auto *client = new QWidget(this);
    setCentralWidget(client);
    const FormLayout layout = designedLayout();

    TreeView = new QTreeWidget(client);
    TreeView->setObjectName(QStringLiteral("TreeView"));
    TreeView->setAccessibleName(QStringLiteral("License fields"));
    TreeView->setAccessibleDescription(QStringLiteral("The fields of the open License File by kind, each with its "
                                                      "value. Choose a field to see and edit it under Values."));
    TreeView->setGeometry(layout.treeView);
    TreeView->setColumnCount(1);
    TreeView->setHeaderHidden(true);
    TreeView->setIndentation(19);
    TreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A fill changes 69 captions at once; uniform rows spare measuring each of them.
    TreeView->setUniformRowHeights(true);
    // Hot tracking: the row under the mouse is highlighted.
    TreeView->setMouseTracking(true);
    TreeView->viewport()->setAttribute(Qt::WA_Hover);
    TreeView->setItemDelegate(new HotTrackDelegate(TreeView));
    // The key press comes before the tree moves its current node and the release after it.
    new PairedKeyEvents(
        TreeView, [this] { TreeViewKeyDown(); }, [this] { TreeViewKeyUp(); });
    TreeView->viewport()->installEventFilter(this);

    grpValues = new QGroupBox(QStringLiteral("Values"), client);
    grpValues->setObjectName(QStringLiteral("grpValues"));
    grpValues->setGeometry(layout.grpValues);

    txtValue = new QLineEdit(grpValues);
    txtValue->setObjectName(QStringLiteral("txtValue"));
    txtValue->setAccessibleName(QStringLiteral("Value"));
    txtValue->setGeometry(layout.txtValue);

    btnRead = new QPushButton(QStringLiteral("Read Selected"), grpValues);
    btnRead->setObjectName(QStringLiteral("btnRead"));
    btnRead->setGeometry(layout.btnRead);
    connect(btnRead, &QPushButton::clicked, this, &TMainForm::btnReadClick);

    btnWrite = new QPushButton(QStringLiteral("Write Changes"), grpValues);
    btnWrite->setObjectName(QStringLiteral("btnWrite"));
    btnWrite->setGeometry(layout.btnWrite);
    connect(btnWrite, &QPushButton::clicked, this, &TMainForm::btnWriteClick);

    setTabOrder(TreeView, txtValue);
    setTabOrder(txtValue, btnRead);
    setTabOrder(btnRead, btnWrite);
}

void TMainForm::createMenu()
{
    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));

    mnuFile = MainMenu1->addMenu(QStringLiteral("&File"));
    mnuFileNew = mnuFile->addAction(QStringLiteral("&New License File..."));
    mnuFileNew->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(mnuFileNew, &QAction::triggered, this, &TMainForm::mnuFileNewClick);
    mnuFileNewFromThis = mnuFile->addAction(QStringLiteral("New License from &This One..."));
    connect(mnuFileNewFromThis, &QAction::triggered, this, &TMainForm::mnuFileNewFromThisClick);
    mnuFileOpen = mnuFile->addAction(Images[1], QStringLiteral("&Open License File"));
    mnuFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(mnuFileOpen, &QAction::triggered, this, &TMainForm::mnuFileOpenClick);
    mnuFileRecent = mnuFile->addMenu(QStringLiteral("Open Rec&ent"));
    m_recentFiles =
        new RecentFilesMenu(mnuFileRecent, m_dialogs, [this](const QString &fileName) { openLicenseFile(fileName); });
    mnuFileReload = mnuFile->addAction(QStringLiteral("&Reload License File"));
    mnuFileReload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(mnuFileReload, &QAction::triggered, this, &TMainForm::mnuFileReloadClick);
    mnuFileChangePassword = mnuFile->addAction(QStringLiteral("&Change Password..."));
    connect(mnuFileChangePassword, &QAction::triggered, this, &TMainForm::mnuFileChangePasswordClick);
    mnuFileSep1 = mnuFile->addSeparator();
    mnuFileQuit = mnuFile->addAction(QStringLiteral("&Quit"));
    mnuFileQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(mnuFileQuit, &QAction::triggered, this, &TMainForm::mnuFileQuitClick);

    mnuTools = MainMenu1->addMenu(QStringLiteral("&Tools"));
    mnuToolsAuthComps = mnuTools->addAction(QStringLiteral("&Authorized Computers..."));
    connect(mnuToolsAuthComps, &QAction::triggered, this, &TMainForm::mnuToolsAuthCompsClick);
    mnuToolsExport = mnuTools->addAction(QStringLiteral("E&xport License File Data"));
    connect(mnuToolsExport, &QAction::triggered, this, &TMainForm::mnuToolsExportClick);
    mnuToolsIssuerKey = mnuTools->addAction(QStringLiteral("Issuer &Key..."));
    connect(mnuToolsIssuerKey, &QAction::triggered, this, &TMainForm::mnuToolsIssuerKeyClick);
    mnuToolsPortfolio = mnuTools->addAction(QStringLiteral("&Portfolio..."));
    connect(mnuToolsPortfolio, &QAction::triggered, this, &TMainForm::mnuToolsPortfolioClick);

    mnuHelp = MainMenu1->addMenu(QStringLiteral("&Help"));
    mnuHelpAbout = mnuHelp->addAction(QStringLiteral("&About"));
    connect(mnuHelpAbout, &QAction::triggered, this, &TMainForm::mnuHelpAboutClick);
}

// ---- Tree ----

void TMainForm::rebuildTree(const std::vector<TreeTextNode> &nodes)
{
    TreeView->clear();
    m_items.clear();
    m_items.reserve(nodes.size());
    std::vector<QTreeWidgetItem *> parents; // parents[d] is the last node added at depth d
    for (const auto &node : nodes) {
        parents.resize(static_cast<size_t>(node.depth));
        auto *item = node.depth == 0 ? new QTreeWidgetItem(TreeView) : new QTreeWidgetItem(parents.back());
        item->setText(0, node.caption);
        item->setData(0, kIndexRole, static_cast<int>(m_items.size()));
        m_items.push_back(item);
        parents.push_back(item);
    }
}

void TMainForm::rebuildTreeFromTemplate()
{
    std::vector<TreeTextNode> nodes;
    // The tree shows the nodes read so far even when the file cannot be read to its end.
    const auto build = qScopeGuard([&] { rebuildTree(nodes); });
    readTreeText(readTextFile(m_template.path()), nodes);
}

std::vector<TreeTextNode> TMainForm::treeNodes() const
{
    std::vector<TreeTextNode> nodes;
    nodes.reserve(m_items.size());
    for (const auto *item : m_items) {
        int depth = 0;
        for (const auto *up = item->parent(); up; up = up->parent())
            ++depth;
        nodes.push_back({depth, item->text(0)});
    }
    return nodes;
}

// ---- Window events ----

void TMainForm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A restore from the taskbar is no new showing of the window.
    if (event->spontaneous())
        return;
    const bool firstShowing = !m_placed;
    if (firstShowing) {
        // The designed size is the outer one; the frame is known only once the window exists.
        m_placed = true;
        const QMargins frame = windowHandle()->frameMargins();
        resize(kOuterSize.shrunkBy(frame));
    }
    Show();
    // After Show: a window made smaller to fit lays its controls out, which takes the template.
    if (firstShowing)
        keepOnScreen(this);
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    ExitApp();
    event->accept();
}

bool TMainForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == TreeView->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
         event->type() == QEvent::MouseButtonRelease)) {
        // Only the left button chooses a node. Qt would let the others move the selection without
        // the click that reads it, and the tree would then mark a node the commands do not act on.
        if (static_cast<QMouseEvent *>(event)->button() != Qt::LeftButton)
            return true;
        if (event->type() == QEvent::MouseButtonRelease)
            TreeViewClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::Show()
{
    runGuarded(m_dialogs, [this] { m_template.write(writeTreeText(treeNodes())); });
}

void TMainForm::FormResize()
{
    // The layout follows the window only while the template is there.
    if (!m_template.switchesLayoutOn())
        return;
    const QRect outer = frameGeometry();
    // The signature's status line, while shown, takes its height from the tree's.
    const FormLayout layout = layoutForSize(outer.width(), outer.height() - m_signatureLine->reservedHeight());
    TreeView->setGeometry(layout.treeView);
    grpValues->setGeometry(layout.grpValues);
    txtValue->setGeometry(layout.txtValue);
    btnRead->setGeometry(layout.btnRead);
    btnWrite->setGeometry(layout.btnWrite);
}

void TMainForm::ExitApp()
{
    m_template.remove();
    QFile::remove(m_programFolder + QStringLiteral("temp2"));
    m_license.close();
    m_issuerKey.licenseReplaced();
    // Exit status 1 on every close is deliberate.
    m_exit(1);
}

// ---- Menu commands ----

void TMainForm::mnuFileOpenClick()
{
    runGuarded(m_dialogs, [this] {
        const QString password = closeAndAskPassword();

        OpenDialog.title = QStringLiteral("Open License File");
        OpenDialog.filter = kLicenseFilter;
        // A cancelled dialog leaves the name confirmed last, which is opened again.
        m_dialogs.executeOpen(OpenDialog);
        if (OpenDialog.fileName.isEmpty())
            return;
        openWithPassword(OpenDialog.fileName, password);
    });
}

void TMainForm::openLicenseFile(const QString &fileName)
{
    runGuarded(m_dialogs, [this, fileName] {
        const QString password = closeAndAskPassword();
        openWithPassword(fileName, password);
    });
}

void TMainForm::closeLicense()
{
    if (m_license.isOpen()) {
        m_license.close();
        m_issuerKey.licenseReplaced();
        showSignature();
    }
}

// The start of every open: the open license file is closed, then the password is asked for.
QString TMainForm::closeAndAskPassword()
{
    closeLicense();
    const QString fallback = defaultPassword();
    const auto entered =
        m_dialogs.inputQuery({QStringLiteral("Please enter the password needed to open the License File."),
                              QStringLiteral("Password"), fallback, 255, true});
    return entered.value_or(fallback);
}

void TMainForm::openWithPassword(const QString &fileName, const QString &password)
{
    int32_t result = 0;
    {
        // A text of its own: the password may share its characters with the settings' default,
        // which must not be wiped with it.
        QString ownPassword(password.constData(), password.size());
        const SecretBytes passwordBytes(ownPassword, SecretBytes::Encoding::Local8Bit);
        const std::string file = QFile::encodeName(fileName).toStdString();
        result = passwordBytes.data() == nullptr
                     ? VL_ERR_NO_MEMORY
                     : BackgroundWork::run(QStringLiteral("Opening the license file..."),
                                           [&] { return m_license.open(file, passwordBytes.view()).code; });
    }
    if (result == 1) {
        m_licenseFileName = fileName;
        m_recentFiles->add(fileName);
        PopulateTree();
    } else {
        m_dialogs.showSystemMessage(QStringLiteral("Error"), openErrorReport(result),
                                    openRefusalReason(fileName, result));
    }
}

void TMainForm::mnuFileNewClick()
{
    runGuarded(m_dialogs, [this] {
        if (auto created = m_newLicense.createBlank())
            adoptLicense(std::move(*created));
    });
}

void TMainForm::mnuFileNewFromThisClick()
{
    runGuarded(m_dialogs, [this] {
        if (!m_license.isOpen()) {
            m_dialogs.showMessage(kOpenFirst);
            return;
        }
        if (auto created = m_newLicense.createFrom(m_license))
            adoptLicense(std::move(*created));
    });
}

// A license file just created takes the place of the open one and fills the tree as an open does.
void TMainForm::adoptLicense(NewLicenseCommand::Created created)
{
    m_license = std::move(created.license);
    m_issuerKey.licenseReplaced(created.signedWithKey);
    m_licenseFileName = created.fileName;
    m_recentFiles->add(created.fileName);
    PopulateTree();
}

void TMainForm::mnuFileChangePasswordClick()
{
    runGuarded(m_dialogs, [this] {
        if (!m_license.isOpen()) {
            m_dialogs.showMessage(kOpenFirst);
            return;
        }
        m_changePassword.run(m_license, m_licenseFileName);
    });
}

void TMainForm::mnuFileReloadClick()
{
    runGuarded(m_dialogs, [this] {
        if (m_license.isOpen()) {
            PopulateTree();
            return;
        }
        m_dialogs.showMessage(QStringLiteral("Please open a License File first!"));
        mnuFileOpenClick();
    });
}

void TMainForm::mnuFileQuitClick()
{
    close();
}

void TMainForm::mnuToolsAuthCompsClick()
{
    runGuarded(m_dialogs, [this] {
        if (!m_license.isOpen()) {
            m_dialogs.showMessage(kOpenFirst);
            return;
        }
        if (!m_authCompsForm)
            return;
        m_authCompsForm->show();
        m_authCompsForm->raise();
        m_authCompsForm->activateWindow();
    });
}

void TMainForm::mnuToolsExportClick()
{
    runGuarded(m_dialogs, [this] {
        if (!m_license.isOpen()) {
            m_dialogs.showMessage(kOpenFirst);
            return;
        }
        SaveDialog.title = QStringLiteral("Save Exported License File Data...");
        SaveDialog.filter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*");
        if (!m_dialogs.executeSave(SaveDialog) || SaveDialog.fileName.isEmpty())
            return;

        // The tree as it stands, then the authorized computer IDs as one more top-level node.
        std::vector<TreeTextNode> nodes = treeNodes();
        LastResult = m_license.readNumber(VL_NUM_COMPUTER_COUNT, NumberValue).code;
        if (LastResult == 1) {
            nodes.push_back({0, QStringLiteral("Authorized Computer IDs")});
            for (int32_t position = 1; position <= NumberValue; ++position) {
                int32_t id = 0;
                if (m_license.readId(position, id).code != 1)
                    break;
                nodes.push_back({1, QString::number(id)});
            }
        }
        writeTextFile(SaveDialog.fileName, writeTreeText(nodes));
    });
}

void TMainForm::mnuToolsIssuerKeyClick()
{
    runGuarded(m_dialogs, [this] {
        m_issuerKeyCommand.run(m_license.isOpen());
        showSignature();
    });
}

void TMainForm::mnuToolsPortfolioClick()
{
    if (!m_portfolioForm)
        return;
    m_portfolioForm->show();
    m_portfolioForm->raise();
    m_portfolioForm->activateWindow();
}

void TMainForm::openFromPortfolio(const QString &fileName)
{
    runGuarded(m_dialogs, [this, fileName] {
        closeLicense();
        const int32_t result = m_portfolioForm->openLicense(m_license, fileName).code;
        if (result != 1) {
            m_dialogs.showSystemMessage(QStringLiteral("Error"), openErrorReport(result), errorReason(result));
            return;
        }
        m_licenseFileName = fileName;
        m_recentFiles->add(fileName);
        raise();
        activateWindow();
        PopulateTree();
    });
}

void TMainForm::mnuHelpAboutClick()
{
    runGuarded(m_dialogs, [this] { m_dialogs.showMessage(QStringLiteral("Quillmark Utility\n\rVersion 2.0")); });
}

// ---- Fill ----

void TMainForm::PopulateTree()
{
    {
        const BusyCursor busy;
        rebuildTreeFromTemplate();
        showSignature();
        for (size_t i = 0; i < m_items.size(); ++i) {
            // Only a tree longer than the catalogue gets here: it is filled no further.
            if (SelectedIndex > 72)
                return;
            SelectedIndex = static_cast<int32_t>(i);
            int32_t variable = 0;
            FieldKind kind = FieldKind::None;
            CheckValues(variable, kind);
            if (kind == FieldKind::None)
                continue;
            ReadValues(variable, kind);
            if (LastResult == 1) {
                const QString text = slotText(kind);
                if (kind != FieldKind::Character || !text.isEmpty())
                    m_items[i]->setText(0, m_items[i]->text(0) + QStringLiteral(" - ") + text);
                noteDate(kind);
            } else if (LastResult != 0) {
                m_dialogs.showErrorReport(errorReport(LastResult), errorReason(LastResult));
            }
        }
    }
    m_dialogs.showMessage(QStringLiteral("The License File loaded successfully!"));
}

// ---- Value access ----

void TMainForm::CheckValues(int32_t &variable, FieldKind &kind)
{
    const FieldRef field = fieldAt(SelectedIndex);
    variable = field.variable;
    kind = field.kind;
}

void TMainForm::ReadValues(int32_t variable, FieldKind kind)
{
    switch (kind) {
    case FieldKind::Character: {
        std::string text;
        LastResult = m_license.readChar(variable, text).code;
        if (LastResult == 1) {
            std::memset(CharValue, 0, sizeof CharValue);
            std::memcpy(CharValue, text.data(), std::min(text.size(), sizeof CharValue - 1));
        }
        break;
    }
    case FieldKind::Number:
        LastResult = m_license.readNumber(variable, NumberValue).code;
        break;
    case FieldKind::Date:
        LastResult = m_license.readDate(variable, DateParts).code;
        break;
    case FieldKind::None:
        return;
    }
    if (LastResult != 1)
        m_dialogs.showErrorReport(errorReport(LastResult), errorReason(LastResult));
}

void TMainForm::WriteValues(int32_t variable, FieldKind kind)
{
    if (kind == FieldKind::None)
        return;
    FieldValue value;
    value.field = {kind, variable};
    value.text = charSlotText(CharValue);
    value.number = NumberValue;
    value.date = DateParts;
    LicenseChanges changes;
    changes.set(value);
    LastResult = changeLicense(changes, kind, variable);
    if (LastResult == VL_ERR_ISSUER_FIELD)
        explainIssuerFieldRefusal();
    else if (LastResult != 1)
        m_dialogs.showErrorReport(errorReport(LastResult), errorReason(LastResult));
}

// One change in one save, made again on the newer version should another program have saved the
// file since it was read, and signed when it needs the issuer key; the library's result.
int32_t TMainForm::changeLicense(const LicenseChanges &changes, FieldKind kind, int32_t variable)
{
    const Signer *signer = issuerSignerFor(kind, variable);
    // Should another program have given the file a new password, the newer version is opened with a
    // key derivation.
    return BackgroundWork::run(QStringLiteral("Saving the license file..."),
                               [&] { return m_license.apply(changes, signer).firstFailure; });
}

// The status line and the usage fields' tooltips for the license file as it is now.
void TMainForm::showSignature()
{
    const int reserved = m_signatureLine->reservedHeight();
    m_signatureLine->show(signatureStatus(m_license, m_issuerKey.publicKey()), m_issuerKey.isChosen());
    // The line shown or gone: the tree takes what the window's height leaves it.
    if (m_signatureLine->reservedHeight() != reserved)
        FormResize();
    for (size_t i = 0; i < m_items.size(); ++i) {
        const FieldRef field = fieldAt(static_cast<int32_t>(i));
        DateTooltip::setNote(m_items[i],
                             m_license.isUsageField(field.kind, field.variable) ? usageFieldNote() : QString());
    }
}

// Plain words instead of an error number: the change needs the issuer key.
void TMainForm::explainIssuerFieldRefusal()
{
    m_dialogs.showMessage(
        signatureStatus(m_license, m_issuerKey.publicKey()).issuerFieldRefusal(m_issuerKey.isChosen()));
}

// A change of an issuer's field (kind None: the ID list) of a license signed with the chosen key is
// signed in the same save; the key is asked for once. Without it the library refuses the change.
const Signer *TMainForm::issuerSignerFor(FieldKind kind, int32_t variable)
{
    if (signatureStatus(m_license, m_issuerKey.publicKey()).maySign() && !m_license.isUsageField(kind, variable))
        return m_issuerKey.signer();
    return nullptr;
}

QString TMainForm::slotText(FieldKind kind) const
{
    return valueText(kind, SelectedIndex, NumberValue, DateParts, CharValue);
}

// ---- Selected-field commands ----

void TMainForm::TreeViewClick()
{
    selectFromTree();
}

void TMainForm::TreeViewKeyDown()
{
    m_keyPressNode = selectedNode();
    if (m_license.isOpen())
        selectFromTree();
    else
        takeSelectedNode();
}

// With no file open a read only asks for one, so a key asks once, and only when it moved the
// selection to or from a field: a key that leaves the selection where it is (Space, a letter,
// Return held on the box, whose repeats come to the tree once the box is gone) asks nothing.
void TMainForm::TreeViewKeyUp()
{
    if (m_license.isOpen()) {
        selectFromTree();
        return;
    }
    const int pressedAt = m_keyPressNode;
    m_keyPressNode = -1;
    if (!takeSelectedNode() || SelectedIndex == pressedAt)
        return;
    if (!isGroupNode(SelectedIndex) || (pressedAt >= 0 && !isGroupNode(pressedAt)))
        runGuarded(m_dialogs, [this] { m_dialogs.showMessage(kOpenFirst); });
}

void TMainForm::selectFromTree()
{
    runGuarded(m_dialogs, [this] {
        if (takeSelectedNode() && !isGroupNode(SelectedIndex))
            btnReadClick();
    });
}

// The selected node, not merely the current one: a tree taking the focus marks its first node
// current without selecting it, and that is no choice of the user's. -1 when none is selected.
int TMainForm::selectedNode() const
{
    const QList<QTreeWidgetItem *> selected = TreeView->selectedItems();
    return selected.isEmpty() ? -1 : selected.constFirst()->data(0, kIndexRole).toInt();
}

// SelectedIndex becomes the selected node; false, and SelectedIndex unchanged, when none is.
bool TMainForm::takeSelectedNode()
{
    const int node = selectedNode();
    if (node < 0)
        return false;
    SelectedIndex = node;
    return true;
}

// The start both selected-field commands share: nothing for a group node, the request to open a
// file first when none is open, otherwise the node's variable and kind.
bool TMainForm::selectedField(int32_t &variable, FieldKind &kind)
{
    if (isGroupNode(SelectedIndex))
        return false;
    if (!m_license.isOpen()) {
        m_dialogs.showMessage(kOpenFirst);
        return false;
    }
    CheckValues(variable, kind);
    return true;
}

void TMainForm::btnReadClick()
{
    runGuarded(m_dialogs, [this] {
        int32_t variable = 0;
        FieldKind kind = FieldKind::None;
        if (!selectedField(variable, kind))
            return;
        ReadValues(variable, kind);
        showSlots(variable, kind);
    });
}

void TMainForm::showSlots(int32_t variable, FieldKind kind)
{
    if (kind == FieldKind::None)
        return;
    // An empty character value leaves two blanks before the bracket.
    const QString text = slotText(kind);
    grpValues->setTitle(QStringLiteral("Values: %1 [%2]").arg(text, QString::number(variable)));
    txtValue->setText(text);
    if (LastResult == 1)
        noteDate(kind);
}

// The date a date node now shows, for its tooltip; the time node has none.
void TMainForm::noteDate(FieldKind kind)
{
    if (kind == FieldKind::Date && SelectedIndex != kTimeNodeIndex && SelectedIndex >= 0 &&
        static_cast<size_t>(SelectedIndex) < m_items.size())
        DateTooltip::setDate(m_items[static_cast<size_t>(SelectedIndex)], DateParts);
}

void TMainForm::btnWriteClick()
{
    runGuarded(m_dialogs, [this] {
        int32_t variable = 0;
        FieldKind kind = FieldKind::None;
        if (!selectedField(variable, kind))
            return;
        const QString text = txtValue->text();

        // Every conversion happens before any slot changes, so a refused text changes nothing.
        QString display;
        switch (kind) {
        case FieldKind::Character: {
            const QByteArray bytes = text.toLocal8Bit();
            if (bytes.size() > kCharSlotSize - 1)
                throw AppError(QStringLiteral("'%1' is longer than the %2 bytes a character field holds")
                                   .arg(text, QString::number(kCharSlotSize - 1)));
            std::memset(CharValue, 0, sizeof CharValue);
            std::memcpy(CharValue, bytes.constData(), static_cast<size_t>(bytes.size()));
            display = slotText(kind);
            break;
        }
        case FieldKind::Number:
            NumberValue = StrToInt(text);
            display = QString::number(NumberValue);
            break;
        case FieldKind::Date:
            if (text == QStringLiteral("0/0/0")) {
                DateParts = {0, 0, 0};
            } else if (SelectedIndex == kTimeNodeIndex) {
                DateParts = StrToTime(text);
            } else {
                const QDate date = StrToDate(text);
                DateParts = {date.month(), date.day(), date.year()};
            }
            display = text;
            break;
        case FieldKind::None:
            break;
        }

        WriteValues(variable, kind);
        showSignature();
        // The caption shows only what the file holds: a refused write leaves it as it was.
        if (kind != FieldKind::None && LastResult == 1 && SelectedIndex >= 0 &&
            static_cast<size_t>(SelectedIndex) < m_items.size()) {
            QTreeWidgetItem *item = m_items[static_cast<size_t>(SelectedIndex)];
            const QString caption = item->text(0);
            const qsizetype dash = caption.indexOf(QStringLiteral(" - "));
            item->setText(0, (dash < 0 ? caption : caption.left(dash)) + QStringLiteral(" - ") + display);
        }
        const bool needsKey = LastResult == VL_ERR_ISSUER_FIELD;
        btnReadClick();
        // A change that waits for the issuer key stays typed, to be written once the key is at hand.
        if (needsKey)
            txtValue->setText(text);
    });
}
