#include "auth_comps_form/auth_comps_form.h"
#include "main_form/main_form.h"
#include "platform/program_folder.h"
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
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
    mainForm.show();
    return app.exec();
}
