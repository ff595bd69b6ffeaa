// Loading 100k computer IDs into the shown authorized computers window, beside a plain QListWidget
// filled with the same 100k strings. Goal: the window's load takes at most 1.5 times the plain fill.
#include "auth_comps_form/auth_comps_form.h"
#include "license_model/license_session.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QListWidget>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int IdCount = 100'000;

QStringList sameStrings()
{
    QStringList strings;
    strings.reserve(IdCount);
    for (int id = 1; id <= IdCount; ++id)
        strings << QString::number(id);
    return strings;
}

// The license with the IDs, open as the main window keeps it.
LicenseSession &license()
{
    static LicenseSession open;
    return open;
}

// Each showing of the window loads the whole list from the license library.
void BM_AuthCompsFormLoad(benchmark::State &state)
{
    ScriptedDialogs dialogs;
    TAuthCompsForm form(dialogs);
    form.setLicense(&license());
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.hide();
        form.show();
        QApplication::processEvents();
    }
    auto *list = form.findChild<QListWidget *>("lstAuthComps");
    if (list->count() != IdCount || !dialogs.shown().empty())
        state.SkipWithError("the window did not load the 100k IDs");
}
BENCHMARK(BM_AuthCompsFormLoad)->Unit(benchmark::kMillisecond);

// Baselines: a shown QListWidget of the same size filled with strings made beforehand, item by item
// and all at once, with default settings and, the strictest, with uniform item sizes as well.
void BM_PlainListAddItem(benchmark::State &state)
{
    const QStringList strings = sameStrings();
    QListWidget list;
    list.resize(193, 161);
    list.show();
    for (auto _ : state) {
        list.clear();
        for (const QString &text : strings)
            list.addItem(text);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PlainListAddItem)->Unit(benchmark::kMillisecond);

void BM_PlainListAddItems(benchmark::State &state)
{
    const QStringList strings = sameStrings();
    QListWidget list;
    list.resize(193, 161);
    list.setUniformItemSizes(state.range(0) != 0);
    list.show();
    for (auto _ : state) {
        list.clear();
        list.addItems(strings);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_PlainListAddItems)->ArgName("uniform")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // The fixture tool writes all IDs in one save; adding them one by one would save 100k times.
    QTemporaryDir dir;
    const QByteArray file = dir.filePath("ids.lf").toLocal8Bit();
    const QByteArray command = QByteArray(VESTLOCK_FIXTURE) + " '" + file + "' bench " + QByteArray::number(IdCount);
    if (std::system(command.constData()) != 0 || !license().open(file.toStdString(), "bench").ok()) {
        std::fprintf(stderr, "cannot make the 100k-ID license file with %s\n", VESTLOCK_FIXTURE);
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    license().close();
    return 0;
}
