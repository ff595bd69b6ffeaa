#include "auth_comps_form.h"

#include "gui/computer_list/item_height_delegate.h"
#include "gui/kit/app_error.h"
#include "gui/kit/error_handler.h"
#include "gui/kit/error_reports.h"
#include "gui/kit/int_conversion.h"
#include "gui/kit/screen_placement.h"
#include "gui/kit/text_file.h"

#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>

#include <memory>

namespace {

QPushButton *makeButton(const QString &name, const QString &caption, int top, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setGeometry(208, top, 97, 25);
    return button;
}

// Plain typed text, not a shortcut and not a control key.
bool isTypedText(const QKeyEvent &event)
{
    if (event.text().isEmpty() || (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : event.text())
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace

TAuthCompsForm::TAuthCompsForm(Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint),
      m_dialogs(dialogs)
{
    setWindowTitle("Authorized Computers");
    QFont formFont("MS Sans Serif");
    formFont.setPointSize(8);
    setFont(formFont);
    QPalette formPalette = palette();
    formPalette.setColor(QPalette::Window, formPalette.color(QPalette::Button));
    setPalette(formPalette);
    setAutoFillBackground(true);
    setFixedSize(316, 178);
    move(550, 126);

    // Created in focus order; the tab chain follows creation.
    lstAuthComps = new QListWidget(this);
    lstAuthComps->setObjectName("lstAuthComps");
    lstAuthComps->setAccessibleName("Authorized computer IDs");
    lstAuthComps->setGeometry(8, 8, 193, 161);
    lstAuthComps->setSelectionMode(QAbstractItemView::SingleSelection);
    lstAuthComps->setUniformItemSizes(true); // keeps a list of 100k IDs quick to fill and scroll
    lstAuthComps->setItemDelegate(new ItemHeightDelegate(13, lstAuthComps));
    lstAuthComps->installEventFilter(this);
    btnAdd = makeButton("btnAdd", "&Add", 8, this);
    btnRemove = makeButton("btnRemove", "&Remove", 40, this);
    btnExport = makeButton("btnExport", "&Export List", 72, this);
    btnClose = makeButton("btnClose", "&Close", 136, this);
    btnFind = makeButton("btnFind", "&Find", 104, this);
    setTabOrder(lstAuthComps, btnAdd);
    setTabOrder(btnAdd, btnRemove);
    setTabOrder(btnRemove, btnExport);
    setTabOrder(btnExport, btnClose);
    setTabOrder(btnClose, btnFind);

    connect(lstAuthComps, &QListWidget::itemSelectionChanged, this, &TAuthCompsForm::lstAuthCompsClick);
    connect(btnAdd, &QPushButton::clicked, this, &TAuthCompsForm::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TAuthCompsForm::btnRemoveClick);
    connect(btnExport, &QPushButton::clicked, this, &TAuthCompsForm::btnExportClick);
    connect(btnFind, &QPushButton::clicked, this, &TAuthCompsForm::btnFindClick);
    connect(btnClose, &QPushButton::clicked, this, &TAuthCompsForm::btnCloseClick);

    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_nowMs = [timer] { return timer->elapsed(); };
}

void TAuthCompsForm::setClock(std::function<int64_t()> nowMs)
{
    m_nowMs = std::move(nowMs);
}

void TAuthCompsForm::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system (a restore); only a real showing reloads.
    if (!event->spontaneous())
        FormShow();
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        keepOnScreen(this);
    }
}

// Escape closes the window as it closes a dialog: the window is one, though not a QDialog, which
// would have done it itself.
void TAuthCompsForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCloseClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TAuthCompsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != lstAuthComps || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);

    // The list's own keyboard search starts after the current row and wraps; this one always
    // starts at the first item.
    const auto &key = static_cast<const QKeyEvent &>(*event);
    const auto itemText = [this](int row) { return lstAuthComps->item(row)->text(); };
    if (key.key() == Qt::Key_Backspace) {
        selectByTypeAhead(m_typeAhead.backspace(m_nowMs(), lstAuthComps->count(), itemText));
        return true;
    }
    if (isTypedText(key)) {
        selectByTypeAhead(m_typeAhead.feed(key.text(), m_nowMs(), lstAuthComps->count(), itemText));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TAuthCompsForm::selectByTypeAhead(std::optional<int> row)
{
    if (!row)
        return;
    {
        const QSignalBlocker blocker(lstAuthComps);
        if (*row < 0) {
            lstAuthComps->setCurrentRow(-1);
            lstAuthComps->clearSelection();
        } else {
            lstAuthComps->setCurrentRow(*row);
        }
    }
    lstAuthCompsClick();
}

void TAuthCompsForm::FormShow()
{
    runGuarded(m_dialogs, [this] { loadList(); });
}

void TAuthCompsForm::loadList()
{
    // The items are gathered first and inserted at once: one insertion of 100k rows costs far
    // less than 100k insertions of one.
    QStringList items;
    int32_t failure = VL_OK;
    {
        const QSignalBlocker blocker(lstAuthComps);
        lstAuthComps->clear();
        int32_t count = 0;
        failure = license().readNumber(VL_NUM_COMPUTER_COUNT, count).code;
        if (failure == VL_OK && count > 0) {
            items.reserve(count);
            for (int32_t position = 1; position <= count; ++position) {
                int32_t id = 0;
                failure = license().readId(position, id).code;
                if (failure != VL_OK)
                    break;
                items << QString::number(id);
            }
        }
        lstAuthComps->addItems(items);
        if (failure == VL_OK)
            showCodes();
    }
    if (failure != VL_OK)
        m_dialogs.showErrorReport(listErrorReport(failure), errorReason(failure));
}

// An ID given by code shows its codes (two computers may share an ID) when pointed at, so the
// issuer can tell the IDs bound at full width. The list itself is what matters: codes that cannot
// be read only leave the items without them.
void TAuthCompsForm::showCodes()
{
    std::vector<std::string> codes;
    if (!license().codes(codes).ok() || codes.empty())
        return;
    QHash<int32_t, QStringList> codesOfId;
    for (const std::string &code : codes) {
        int32_t id = 0;
        if (LicenseSession::parseCode(code, id).ok())
            codesOfId[id] << QString::fromStdString(code);
    }
    for (int row = 0; row < lstAuthComps->count(); ++row) {
        QListWidgetItem *item = lstAuthComps->item(row);
        const auto found = codesOfId.constFind(item->text().toInt());
        if (found == codesOfId.constEnd())
            continue;
        const QString shown = found->join('\n');
        item->setToolTip(shown);
        item->setData(Qt::AccessibleDescriptionRole, shown);
    }
}

int TAuthCompsForm::selectedRow() const
{
    const QModelIndexList rows = lstAuthComps->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TAuthCompsForm::lstAuthCompsClick()
{
    runGuarded(m_dialogs, [this] {
        SelectedItem = selectedRow();
        // With no item selected (Backspace in an empty list) the last clicked ID stays.
        if (SelectedItem >= 0)
            SelectedComputerID = StrToInt(lstAuthComps->item(SelectedItem)->text());
    });
}

void TAuthCompsForm::btnAddClick()
{
    runGuarded(m_dialogs, [this] {
        const auto text = m_dialogs.inputQuery({"Please enter the Computer ID:", "Add Computer ID", "", 255});
        if (!text || text->isEmpty())
            return;
        LicenseChanges changes;
        const std::string typed = text->toStdString();
        if (startsAsComputerCode(typed)) {
            // A code's own ID goes into the list, or is there already; the code is kept beside it.
            ComputerEntry entry;
            std::string problem;
            if (!computerFromText(typed, entry, problem))
                throw AppError(QString::fromStdString(problem));
            changes.addCodes.push_back({entry.code, 0});
        } else {
            changes.addIds.push_back({StrToInt(*text), 0});
        }
        changeList(changes);
    });
}

void TAuthCompsForm::setListChangeHooks(std::function<int32_t(const LicenseChanges &)> change,
                                        std::function<void(int32_t)> after)
{
    m_changeList = std::move(change);
    m_afterListChange = std::move(after);
}

LicenseSession &TAuthCompsForm::license()
{
    static LicenseSession none;
    return m_license ? *m_license : none;
}

// The result is not reported: the reload shows whether the list changed.
void TAuthCompsForm::changeList(const LicenseChanges &changes)
{
    const int32_t result = m_changeList ? m_changeList(changes) : license().apply(changes).firstFailure;
    loadList();
    if (m_afterListChange)
        m_afterListChange(result);
}

void TAuthCompsForm::btnRemoveClick()
{
    runGuarded(m_dialogs, [this] {
        // The ID of the item selected now, never one remembered from an earlier list.
        const int row = selectedRow();
        if (row < 0)
            return;
        LicenseChanges changes;
        changes.removeIds.push_back({StrToInt(lstAuthComps->item(row)->text()), 0});
        changeList(changes);
    });
}

void TAuthCompsForm::btnFindClick()
{
    runGuarded(m_dialogs, [this] {
        const QString text =
            m_dialogs.inputQuery({"Please enter a Computer ID to find:", "Find Computer ID", "", 255}).value_or("");
        for (int row = 0; row < lstAuthComps->count(); ++row) {
            if (lstAuthComps->item(row)->text() == text) {
                m_dialogs.showMessage(
                    QString::asprintf("The Computer ID was found!  It is item %d in the list.", row + 1));
                return;
            }
        }
        m_dialogs.showMessage("The Computer ID specified was not found.");
    });
}

void TAuthCompsForm::btnExportClick()
{
    runGuarded(m_dialogs, [this] {
        CompSaveDialog.title = "Export list of Computer IDs...";
        CompSaveDialog.filter = "Text Files (*.txt)|*.txt|All Files (*.*)|*.*";
        if (!m_dialogs.executeSave(CompSaveDialog) || CompSaveDialog.fileName.isEmpty())
            return;
        QByteArray bytes;
        for (int row = 0; row < lstAuthComps->count(); ++row)
            bytes += lstAuthComps->item(row)->text().toLocal8Bit() + "\r\n";
        writeTextFile(CompSaveDialog.fileName, bytes);
    });
}

void TAuthCompsForm::btnCloseClick()
{
    runGuarded(m_dialogs, [this] { hide(); });
}
