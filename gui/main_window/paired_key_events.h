#pragma once

#include <QObject>
#include <QSet>

#include <functional>

class QWidget;

// Hands a widget's key presses on, and of its key releases only those whose press the widget got
// too. A press that opens a message box leaves its release to the box, and the key that closes a
// box is pressed in the box: neither release is a key of the widget's own, and acting on it would
// open the next box with the key that closed the last. A modifier key alone is handed on neither
// pressed nor released: it begins a shortcut (Ctrl+O) or the menu (Alt), and must reach them.
class PairedKeyEvents : public QObject {
    Q_OBJECT

public:
    PairedKeyEvents(QWidget *widget, std::function<void()> pressed, std::function<void()> released);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_pressed;
    std::function<void()> m_released;
    QSet<int> m_down; // keys whose press the widget got and whose release it has not
};
