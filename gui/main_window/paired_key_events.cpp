#include "gui/main_window/paired_key_events.h"

#include <QKeyEvent>
#include <QWidget>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

} // namespace

PairedKeyEvents::PairedKeyEvents(QWidget *widget, std::function<void()> pressed, std::function<void()> released)
    : QObject(widget), m_pressed(std::move(pressed)), m_released(std::move(released))
{
    widget->installEventFilter(this);
}

bool PairedKeyEvents::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (isModifierKey(key))
            break;
        // Noted before the handler runs: a box it opens takes the focus, and with it the key.
        m_down.insert(key);
        m_pressed();
        break;
    }
    case QEvent::KeyRelease: {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (!isModifierKey(key) && m_down.remove(key))
            m_released();
        break;
    }
    case QEvent::FocusOut:
        // A key held while the focus goes elsewhere is released there, whichever window gets it.
        m_down.clear();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
