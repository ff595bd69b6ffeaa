#include "gui/main_window/signature_status_line.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

SignatureStatusLine::SignatureStatusLine(QMainWindow *window) : QObject(window), m_window(window)
{
    bar = new QStatusBar(window);
    bar->setObjectName(QStringLiteral("stbSignature"));
    bar->setSizeGripEnabled(false);
    label = new QLabel(bar);
    label->setObjectName(QStringLiteral("lblSignature"));
    label->setAccessibleName(QStringLiteral("Signature"));
    bar->addWidget(label, 1);
    window->setStatusBar(bar);
    bar->hide();
}

void SignatureStatusLine::show(const SignatureStatus &status, bool keyChosen)
{
    label->setText(status.text());
    label->setToolTip(status.toolTip());
    const bool visible = status.state != SignatureStatus::State::NoFile && (status.isSigned() || keyChosen);
    if (visible == !bar->isHidden())
        return;
    const int height = bar->sizeHint().height();
    bar->setVisible(visible);
    m_window->resize(m_window->width(), m_window->height() + (visible ? height : -height));
}

int SignatureStatusLine::reservedHeight() const
{
    return bar->isHidden() ? 0 : bar->sizeHint().height();
}
