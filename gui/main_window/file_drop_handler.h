#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// Lets one local file be dropped on a window and hands it to the open function. The open runs
// once the drop is over, so its dialogs do not hold up the program the file was dragged from.
class FileDropHandler : public QObject {
    Q_OBJECT

public:
    FileDropHandler(QWidget *window, std::function<void(const QString &)> open);

    // The file a drop carries: one local file, or an empty text for anything else.
    static QString droppedFile(const QMimeData *data);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> m_open;
};
