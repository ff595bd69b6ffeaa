/*
 * Shows the licenses a query matches as a table that reads its rows lazily. reload asks the
 * portfolio only for the sorted ids. fetched turns a row into a page of kPageRows ids, reads that
 * page's records on first use and keeps up to kKeptPages pages in least-recently-used order. data
 * goes through fetched and then cellText. While paused, refresh only marks the model stale and
 * fetched reads nothing new; setPaused(false) runs the deferred refresh.
 */
#include "gui/portfolio_window/license_table_model.h"

#include <algorithm>

namespace {

// The fields cellText reads through record.text for the Company, User, Serial and two expiry
// columns, given by kind and number.
constexpr FieldRef kCompany{FieldKind::Character, 1};
constexpr FieldRef kUser{FieldKind::Character, 2};
constexpr FieldRef kSerial{FieldKind::Character, 8};
constexpr FieldRef kSoft{FieldKind::Date, 1};
constexpr FieldRef kHard{FieldKind::Date, 2};

} // namespace

LicenseTableModel::LicenseTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void LicenseTableModel::setPortfolio(Portfolio *portfolio)
{
    // A null portfolio is allowed: reload then leaves the table empty. This caller returns
    // nothing, so a failure goes out through readFailed.
    m_portfolio = portfolio;
    if (const QString problem = refresh(); !problem.isEmpty())
        emit readFailed(problem);
}

QString LicenseTableModel::setQuery(const LicenseQuery &query)
{
    // The query is kept even when paused; m_order, the last sort, is left as it was.
    m_query = query;
    return refresh();
}

QString LicenseTableModel::refresh()
{
    // No reset happens here, so the view keeps its old rows; pages still in the cache keep
    // showing, and the others show empty until the pause ends.
    if (m_paused) {
        m_stale = true;
        return {};
    }
    // The reset brackets reload so the view drops its indexes before m_ids changes under rowCount.
    beginResetModel();
    const QString problem = reload();
    endResetModel();
    return problem;
}

QString LicenseTableModel::reload()
{
    // Pages are numbered by position in m_ids, so a cache kept across a new list would show other
    // licenses' records in the rows.
    m_stale = false;
    m_ids.clear();
    m_pages.clear();
    m_recent.clear();
    m_pagesRead = 0;
    if (!m_portfolio)
        return {};
    // The ids come back sorted by m_order; only ids are read here, however many licenses match.
    const StoreOutcome read = m_portfolio->licenseIds(m_query, m_order, m_ids);
    return read.ok() ? QString() : QString::fromStdString(read.reason);
}

void LicenseTableModel::setPaused(bool paused)
{
    m_paused = paused;
    // The stale flag is set only by a refresh asked for during the pause. Nothing can return its
    // result to that caller, so a failure goes to readFailed.
    if (!m_paused && m_stale) {
        m_stale = false;
        if (const QString problem = refresh(); !problem.isEmpty())
            emit readFailed(problem);
    }
}

const LicenseRecord *LicenseTableModel::fetched(int row) const
{
    // Out-of-range rows, including any row of an empty list, read nothing.
    if (row < 0 || static_cast<std::size_t>(row) >= m_ids.size())
        return nullptr;
    // With 430 ids, row 410 is page 2, which covers ids 400 to 429: from is begin+400 and to is
    // begin+min(430, 600).
    const int page = row / kPageRows;
    auto found = m_pages.find(page);
    if (found == m_pages.end()) {
        // While paused, a page not cached stays unread, so the portfolio is not read from the
        // window's thread while another thread works on it; the cell then shows empty.
        if (m_paused || !m_portfolio)
            return nullptr;
        const auto from = m_ids.begin() + static_cast<std::ptrdiff_t>(page) * kPageRows;
        const auto to = m_ids.begin() + std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(m_ids.size()),
                                                                 static_cast<std::ptrdiff_t>(page + 1) * kPageRows);
        std::vector<LicenseRecord> records;
        const StoreOutcome read = m_portfolio->licensesByIds({from, to}, records);
        if (!read.ok()) {
            // Signals are non-const members, so the const method emits through a cast.
            emit const_cast<LicenseTableModel *>(this)->readFailed(QString::fromStdString(read.reason));
            // A failed page is not cached, so the view's next request for that page tries again
            // and reports again.
            return nullptr;
        }
        ++m_pagesRead;
        // At 50 cached pages the least recently used one, at the back, goes before the new one is
        // added, so at most 50 × 200 records are kept.
        if (m_recent.size() >= kKeptPages) {
            m_pages.erase(m_recent.back());
            m_recent.pop_back();
        }
        found = m_pages.emplace(page, std::move(records)).first;
        // The front of m_recent is the most recently used page, so eviction takes from the back.
        m_recent.push_front(page);
    } else if (m_recent.front() != page) {
        // A cached page that is not already the front moves there; the list holds at most 50
        // numbers to search.
        m_recent.remove(page);
        m_recent.push_front(page);
    }
    // A license gone since the query ran leaves its page short: the rows match by id.
    const int64_t id = m_ids[static_cast<std::size_t>(row)];
    const auto &records = found->second;
    // The page holds its ids' records in their order, so the row's stands at its place unless a
    // license before it on the page is gone.
    const auto at = static_cast<std::size_t>(row - page * kPageRows);
    // On a full page the record sits at the row's offset within the page, so the linear search
    // runs only when an earlier license on the page is gone.
    if (at < records.size() && records[at].id == id)
        return &records[at];
    const auto record =
        std::find_if(records.begin(), records.end(), [id](const LicenseRecord &r) { return r.id == id; });
    // A row whose license is no longer in the portfolio has no record and shows empty cells.
    return record == records.end() ? nullptr : &*record;
}

// The record is returned as a copy because the pointer from fetched dies when its page is evicted
// by a later read or dropped by a reset.
std::optional<LicenseRecord> LicenseTableModel::record(int row) const
{
    if (const LicenseRecord *found = fetched(row))
        return *found;
    return std::nullopt;
}

QString LicenseTableModel::cellText(const LicenseRecord &record, int column)
{
    switch (column) {
    case File:
        // When the path has no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path
        // shows; "/a/b.lic" shows "b.lic".
        return QString::fromStdString(record.path.substr(record.path.rfind('/') + 1));
    case Status:
        return QString::fromStdString(statusWord(record.status));
    case Company:
        return QString::fromStdString(record.text(kCompany));
    case User:
        return QString::fromStdString(record.text(kUser));
    case Serial:
        return QString::fromStdString(record.text(kSerial));
    case SoftExpiry:
        return QString::fromStdString(isoDate(record.text(kSoft)));
    case HardExpiry:
        return QString::fromStdString(isoDate(record.text(kHard)));
    case SignedBy:
        // The signer shows only for signed licenses; an unsigned one leaves the cell empty.
        return record.isSigned ? QString::fromStdString(record.signer) : QString();
    default:
        return {};
    }
}

QString LicenseTableModel::columnTitle(int column)
{
    // The titles are in the Column enum's order, so a column number indexes them directly.
    static const char *const titles[ColumnCount] = {"File",   "Status",      "Company",     "User",
                                                    "Serial", "Soft Expiry", "Hard Expiry", "Signed By"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(titles[column]) : QString();
}

int LicenseTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent has no rows and no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_ids.size());
}

int LicenseTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant LicenseTableModel::data(const QModelIndex &index, int role) const
{
    // Only the display and tooltip roles carry data; every other role is empty, including
    // alignment and edit.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return {};
    const LicenseRecord *record = fetched(index.row());
    if (!record)
        return {};
    // Tooltips exist only on File, which shows the full path, and on Status when the record has a
    // problem text; other columns get none.
    if (role == Qt::ToolTipRole) {
        if (index.column() == File)
            return QString::fromStdString(record->path);
        return index.column() == Status && !record->problem.empty() ? QString::fromStdString(record->problem)
                                                                    : QVariant();
    }
    return cellText(*record, index.column());
}

QVariant LicenseTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return columnTitle(section);
}

void LicenseTableModel::sort(int column, Qt::SortOrder order)
{
    // This follows the Column enum's order, so the view's column number maps to the store's sort
    // key.
    static const LicenseColumn columns[] = {
        LicenseColumn::Path,   LicenseColumn::Status,         LicenseColumn::Company,        LicenseColumn::User,
        LicenseColumn::Serial, LicenseColumn::SoftExpiration, LicenseColumn::HardExpiration, LicenseColumn::Signer};
    if (column < 0 || column >= ColumnCount)
        return;
    // Only the order changes; the current query runs again under it.
    m_order = {columns[column], order == Qt::DescendingOrder};
    // The view keeps its rows' selection by index; a reset forgets it, as a new order should.
    if (const QString problem = refresh(); !problem.isEmpty())
        emit readFailed(problem);
}
