// Opening and filling a license file in the shown main window, beside vl_lfopen alone on the same
// file. Goal: the fill's own cost (the template rebuild, 69 reads and caption updates) is at most
// 5 ms; it shows directly as BM_Fill and as the gap between BM_OpenAndFill and BM_OpenAlone.
#include "main_form/main_form.h"
#include "support/license_fixture.h"
#include "support/scripted_dialogs.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char *const Password = "tulipcab";

struct Fixture {
    QTemporaryDir dir;
    QString license;

    Fixture()
    {
        // The cheapest key derivation keeps the library's share small, so the fill's stands out.
        license = dir.filePath("bench.lf");
        const QByteArray name = QFile::encodeName(license);
        int32_t handle = 0;
        if (vl_lfcreate(name.constData(), Password, VL_KDF_MIN) != VL_OK ||
            vl_lfopen(name.constData(), 0, 1, Password, &handle) != VL_OK)
            return;
        // Every field holds a value, so every caption changes: the long end of a fill.
        LicenseValues values = sampleValues();
        values.chars.fill(std::string(VL_CHAR_MAX, 'q'));
        fillValues(handle, values);
        vl_lfclose(handle);
    }

    QString folder() const { return dir.path() + "/"; }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

void BM_OpenAlone(benchmark::State &state)
{
    const QByteArray name = QFile::encodeName(fixture().license);
    for (auto _ : state) {
        int32_t handle = 0;
        if (vl_lfopen(name.constData(), 0, 1, Password, &handle) != VL_OK)
            state.SkipWithError("the license file did not open");
        vl_lfclose(handle);
    }
}
BENCHMARK(BM_OpenAlone)->Unit(benchmark::kMillisecond);

void BM_OpenAndFill(benchmark::State &state)
{
    ScriptedDialogs dialogs;
    TMainForm form(dialogs, fixture().folder());
    form.setExitFunction([](int) {});
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        dialogs.clear();
        dialogs.answerInput(QString(Password));
        dialogs.confirmFile(fixture().license);
        form.mnuFileOpenClick();
        QApplication::processEvents();
    }
    if (dialogs.messages() != QStringList{"The License File loaded successfully!"})
        state.SkipWithError("the fill did not end as it should");
}
BENCHMARK(BM_OpenAndFill)->Unit(benchmark::kMillisecond);

// The reload: the fill without the open.
void BM_Fill(benchmark::State &state)
{
    ScriptedDialogs dialogs;
    TMainForm form(dialogs, fixture().folder());
    form.setExitFunction([](int) {});
    form.show();
    dialogs.answerInput(QString(Password));
    dialogs.confirmFile(fixture().license);
    form.mnuFileOpenClick();
    QApplication::processEvents();
    for (auto _ : state) {
        dialogs.clear();
        form.PopulateTree();
        QApplication::processEvents();
    }
    if (dialogs.messages() != QStringList{"The License File loaded successfully!"})
        state.SkipWithError("the fill did not end as it should");
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Quillmark");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
