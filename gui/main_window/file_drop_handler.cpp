/*
 * Lets one local file be dropped on the watched window and opens it after the drop is over. The
 * constructor installs the handler as the window's event filter. Drag enter and move events are
 * accepted only when droppedFile finds a file, and a drop queues the open on the event loop.
 */
#include "gui/main_window/file_drop_handler.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

FileDropHandler::FileDropHandler(QWidget *window, std::function<void(const QString &)> open)
    : QObject(window), m_open(std::move(open))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

QString FileDropHandler::droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Two or more files, or a URL that is not a local file, give an empty result, so the drag is
    // refused.
    if (urls.size() != 1 || !urls.constFirst().isLocalFile())
        return {};
    return urls.constFirst().toLocalFile();
}

bool FileDropHandler::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        if (droppedFile(drag->mimeData()).isEmpty())
            drag->ignore();
        else
            drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString fileName = droppedFile(drop->mimeData());
        if (fileName.isEmpty()) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        // A zero-delay timer runs the open after the drop event returns; with this as its context,
        // the open is not run if the handler is gone by then.
        QTimer::singleShot(0, this, [this, fileName] { m_open(fileName); });
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}
