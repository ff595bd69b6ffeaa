// The portfolio window's table over 100,000 licenses, through its model as the view asks it: the
// portfolio opened and the first screen of rows shown, a keystroke in the search field, and a
// click on a column's header; each ends when the rows a window of 40 shows are read.
#include "bench_support.h"
#include "portfolio_bench_data.h"

#include "gui/portfolio_window/license_table_model.h"
#include "license_model/field_names.h"
#include "portfolio/license_keyring.h"
#include "portfolio/license_search.h"
#include "portfolio/sealed_file_storage.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr const char *kPassword = "portfolio window bench password";
constexpr int kLicenses = 100000;
constexpr int kShownRows = 40;

// The portfolio file of kLicenses licenses, each with a company (one of 500), a user, a serial, two
// expiration dates and three computer IDs, as portfolio_bench makes them; made once.
const std::string &portfolioFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = (bench::scratchFolder("portfolio_window_bench") / "portfolio").string();
    bench::makeBenchPortfolio(path, kPassword, kLicenses, [](LicenseRecord &record, int i) {
        record.isSigned = i % 3 == 0;
        record.signer = record.isSigned ? "ABCD-1234" : "";
        record.texts[1] = "User " + std::to_string(i);
        record.texts[7] = "SN-" + std::to_string(900000 + i);
    });
    return path;
}

std::unique_ptr<Portfolio> openedPortfolio()
{
    std::unique_ptr<SealedFileStorage> storage;
    bench::check(SealedFileStorage::open(portfolioFile(), kPassword, storage).ok(), "open");
    auto portfolio = std::make_unique<Portfolio>(std::move(storage));
    bench::check(portfolio->prepareOpened().ok(), "prepare");
    return portfolio;
}

// The cells of the first screen of rows, as the view paints them.
void showFirstRows(const LicenseTableModel &model)
{
    for (int row = 0; row < std::min(kShownRows, model.rowCount()); ++row)
        for (int column = 0; column < LicenseTableModel::ColumnCount; ++column)
            benchmark::DoNotOptimize(model.data(model.index(row, column)));
}

// What the window does between the password and the first rows, after the derivation: the file
// read, unsealed and loaded, the keyring loaded, the query of "All" run, the first rows read.
void BM_OpenAndFirstRows(benchmark::State &state)
{
    portfolioFile();
    for (auto _ : state) {
        auto portfolio = openedPortfolio();
        LicenseKeyring keyring;
        bench::check(keyring.load(*portfolio).ok(), "keyring");
        LicenseTableModel model;
        model.setPortfolio(portfolio.get());
        showFirstRows(model);
        state.counters["rows"] = model.rowCount();
    }
}

// Baseline: the derivation the window's open costs beside, at the default strength.
void BM_DefaultStrengthDerivation(benchmark::State &state)
{
    unsigned char key[32];
    for (auto _ : state)
        bench::deriveInteractiveKey(kPassword, key, sizeof key);
}

// A search typed a letter at a time: each keystroke runs the query and shows its first rows. The
// broad one matches every license until its last words ("customer" is in every company), the
// narrow one a few hundred from its second keystroke on.
void searchKeystrokes(benchmark::State &state, const std::vector<const char *> &typed)
{
    auto portfolio = openedPortfolio();
    LicenseTableModel model;
    model.setPortfolio(portfolio.get());
    std::size_t at = 0;
    int64_t matched = 0;
    for (auto _ : state) {
        LicenseQuery query;
        bench::check(parseSearch(typed[at++ % typed.size()], query).empty(), "search");
        bench::check(model.setQuery(query).isEmpty(), "query");
        showFirstRows(model);
        matched += model.rowCount();
    }
    state.counters["matched_per_keystroke"] = static_cast<double>(matched) / static_cast<double>(state.iterations());
}

void BM_SearchKeystrokeBroad(benchmark::State &state)
{
    searchKeystrokes(state, {"c", "cu", "cus", "cust", "custo", "custom", "custome", "customer", "customer ",
                             "customer 4", "customer 42", "customer 42 "});
}

void BM_SearchKeystrokeNarrow(benchmark::State &state)
{
    searchKeystrokes(state, {"s", "sn-", "sn-9", "sn-91", "sn-912", "sn-9123", "user 4", "user 42", "user 421"});
}

// A click on a column's header: the rows of "All" sorted by it, each click the other way.
void BM_SortColumn(benchmark::State &state)
{
    auto portfolio = openedPortfolio();
    LicenseTableModel model;
    model.setPortfolio(portfolio.get());
    const int column = static_cast<int>(state.range(0));
    bool descending = false;
    for (auto _ : state) {
        model.sort(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        showFirstRows(model);
        descending = !descending;
    }
    state.SetLabel(LicenseTableModel::columnTitle(column).toStdString());
}

BENCHMARK(BM_OpenAndFirstRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DefaultStrengthDerivation)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SearchKeystrokeBroad)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_SearchKeystrokeNarrow)->Unit(benchmark::kMillisecond)->Iterations(18);
BENCHMARK(BM_SortColumn)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->DenseRange(LicenseTableModel::File, LicenseTableModel::SignedBy);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
