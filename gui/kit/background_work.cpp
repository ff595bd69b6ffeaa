#include "gui/kit/background_work.h"

#include "gui/kit/busy_cursor.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <memory>

namespace {

// A step done sooner shows no words: shown and gone at once, they would only flicker.
constexpr int kWordsAfterMs = 100;
constexpr int kPanelWidth = 240;

QPointer<QWidget> s_window;
std::function<void()> s_beforeEachStep;
int s_running = 0;

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    // A window closed now would end the run under the worker's feet.
    case QEvent::Close:
        return true;
    default:
        return false;
    }
}

// Keeps every input event from every object of the program while it lives. The events are dropped,
// not held back: a click or key given while the window was busy must not run a command afterwards.
class InputRefusal : public QObject {
public:
    InputRefusal() { QCoreApplication::instance()->installEventFilter(this); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (!isInput(event->type()))
            return false;
        // Refused, not just unseen: a close request or a drop left accepted would still go through.
        event->ignore();
        return true;
    }
};

// The words and the busy indicator, over the middle of the window.
class WorkPanel : public QFrame {
public:
    WorkPanel(QWidget *window, const QString &doing) : QFrame(window)
    {
        setObjectName(QStringLiteral("workPanel"));
        setAccessibleName(doing);
        setFrameStyle(QFrame::Panel | QFrame::Raised);
        setAutoFillBackground(true);
        auto *words = new QLabel(doing, this);
        words->setObjectName(QStringLiteral("lblWork"));
        words->setWordWrap(true);
        auto *indicator = new QProgressBar(this);
        indicator->setObjectName(QStringLiteral("barWork"));
        indicator->setAccessibleName(doing);
        indicator->setRange(0, 0); // no end known: the bar shows only that work goes on
        indicator->setTextVisible(false);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(words);
        layout->addWidget(indicator);
        hide();
        QTimer::singleShot(kWordsAfterMs, this, [this] { appear(); });
    }

private:
    void appear()
    {
        const QWidget *window = parentWidget();
        const int width = qMin(kPanelWidth, window->width());
        const int height = hasHeightForWidth() ? heightForWidth(width) : sizeHint().height();
        setGeometry((window->width() - width) / 2, (window->height() - height) / 2, width, height);
        show();
        raise();
    }
};

} // namespace

void BackgroundWork::setWindow(QWidget *window)
{
    s_window = window;
}

bool BackgroundWork::isRunning()
{
    return s_running > 0;
}

void BackgroundWork::setBeforeEachStepForTests(std::function<void()> hook)
{
    s_beforeEachStep = std::move(hook);
}

void BackgroundWork::runOnWorker(const QString &doing, const std::function<void()> &work)
{
    std::exception_ptr failure;
    const std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            if (s_beforeEachStep)
                s_beforeEachStep();
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));

    ++s_running;
    const auto ended = qScopeGuard([] { --s_running; });
    const InputRefusal refusal;
    const BusyCursor busy;
    const QPointer<WorkPanel> panel = s_window ? new WorkPanel(s_window, doing) : nullptr;
    const auto panelGone = qScopeGuard([&] { delete panel.data(); });

    QEventLoop loop;
    QObject::connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec();
    worker->wait();
    if (failure)
        std::rethrow_exception(failure);
}
