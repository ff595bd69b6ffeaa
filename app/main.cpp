#include "app/command_line.h"
#include "app/process_protection.h"
#include "gui/computer_list/auth_comps_form.h"
#include "gui/kit/program_folder.h"
#include "gui/kit/qt_dialogs.h"
#include "gui/main_window/main_form.h"
#include "gui/portfolio_window/portfolio_form.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char *argv[])
{
    protectProcessSecrets();
    // The arguments are read before any window or display connection, so --help, --version and a
    // refused command line work without a desktop.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::Help:
        std::fputs(CommandLine::helpText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(CommandLine::versionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Refused:
        std::fprintf(stderr, "quillmark: %s\n%s", commandLine.problem.toLocal8Bit().constData(),
                     CommandLine::usageText().toLocal8Bit().constData());
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    // Taken before the working folder could change.
    const QString file = commandLine.file.isEmpty() ? QString() : QFileInfo(commandLine.file).absoluteFilePath();

    // Qt sees only the program's name: a file after "--" must not be taken for one of its options.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // The application name is the caption of every message dialog and names the settings store.
    // No display name is set: on X11 Qt would append it to every window caption that lacks it,
    // turning "Authorized Computers" into "Authorized Computers — Quillmark".
    QApplication::setApplicationName(QStringLiteral("Quillmark"));
    QApplication::setOrganizationName(QStringLiteral("Quillmark"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillmark.png")));
    // Lets desktops match the running windows with the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmark"));

    QtDialogs dialogs;
    TMainForm mainForm(dialogs, programFolder());
    TAuthCompsForm authCompsForm(dialogs);
    mainForm.setAuthCompsForm(&authCompsForm);
    TPortfolioForm portfolioForm(dialogs);
    mainForm.setPortfolioForm(&portfolioForm);
    mainForm.show();
    if (!file.isEmpty())
        QTimer::singleShot(0, &mainForm, [&mainForm, file] { mainForm.openLicenseFile(file); });
    return app.exec();
}
