#pragma once

#include "portfolio/portfolio_store.h"

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <vector>

// The licenses a query matches, as a table of their main fields. The query gives the sorted list
// of the licenses' ids alone; their rows are read from the portfolio a page at a time, when the
// view first shows one of them, and a few pages are kept, so a list of 100,000 licenses opens and
// scrolls without reading them all.
class LicenseTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { File, Status, Company, User, Serial, SoftExpiry, HardExpiry, SignedBy, ColumnCount };
    static constexpr int kPageRows = 200;
    static constexpr std::size_t kKeptPages = 50;

    explicit LicenseTableModel(QObject *parent = nullptr);

    // The portfolio the rows come from, or none (an empty table); the query is run again.
    void setPortfolio(Portfolio *portfolio);
    // Shows what query matches, in the order chosen last. The store's reason when it failed, or empty.
    QString setQuery(const LicenseQuery &query);
    // Runs the query again: the portfolio changed (a scan, a renewal).
    QString refresh();
    // While another thread works on the portfolio, rows not read yet show empty and nothing is read:
    // a query or sort asked for meanwhile runs when the pause ends.
    void setPaused(bool paused);

    const LicenseQuery &query() const { return m_query; }
    const std::vector<int64_t> &ids() const { return m_ids; }
    // The license of row, read when it was not; std::nullopt for a row out of range or not readable.
    std::optional<LicenseRecord> record(int row) const;
    // How many pages were read from the portfolio since the query ran.
    int pagesRead() const { return m_pagesRead; }

    // The column's text for a license: its file's name (the path is the tooltip), its main fields'
    // values, dates as ISO dates.
    static QString cellText(const LicenseRecord &record, int column);
    static QString columnTitle(int column);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

signals:
    // Reading from the portfolio failed; reason in words.
    void readFailed(const QString &reason);

private:
    QString reload();
    const LicenseRecord *fetched(int row) const;

    Portfolio *m_portfolio = nullptr;
    LicenseQuery m_query;
    LicenseOrder m_order;
    std::vector<int64_t> m_ids;
    bool m_paused = false;
    bool m_stale = false; // a query waits for the pause to end
    // Pages read, by number, and their numbers from the most recently used on.
    mutable std::unordered_map<int, std::vector<LicenseRecord>> m_pages;
    mutable std::list<int> m_recent;
    mutable int m_pagesRead = 0;
};
