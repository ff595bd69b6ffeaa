// The baseline of the start-up benchmark: a bare Qt main window of the program's size, nothing else.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Bare Window"));
    window.resize(335, 433);
    window.show();
    return app.exec();
}
