// The second baseline of the start-up benchmark: a Qt main window with the same kinds of controls as
// the program's window and nothing of the program's own (no library, pictures, tree entries, second
// window or template file). What it costs beyond the bare window is what Qt costs for showing such
// controls; what the program costs beyond it is the program's own.
#include <QApplication>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Controls Window"));
    window.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));

    auto *client = new QWidget(&window);
    window.setCentralWidget(client);
    auto *tree = new QTreeWidget(client);
    tree->setHeaderHidden(true);
    tree->setGeometry(8, 8, 160, 360);
    auto *values = new QGroupBox(QStringLiteral("Values"), client);
    values->setGeometry(176, 8, 145, 105);
    new QLineEdit(values);
    new QPushButton(QStringLiteral("Read"), values);
    new QPushButton(QStringLiteral("Write"), values);

    window.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Quit"));
    window.menuBar()->addMenu(QStringLiteral("&Tools"))->addAction(QStringLiteral("&Export"));
    window.menuBar()->addMenu(QStringLiteral("&Help"))->addAction(QStringLiteral("&About"));

    window.resize(335, 433);
    window.show();
    return app.exec();
}
