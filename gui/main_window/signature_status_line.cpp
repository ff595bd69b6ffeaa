#include "gui/main_window/signature_status_line.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

namespace {

// The line's name while it tells nothing.
const QString kName = QStringLiteral("Signature");

} // namespace

SignatureStatusLine::SignatureStatusLine(QMainWindow *window) : QObject(window)
{
    bar = new QStatusBar(window);
    bar->setObjectName(QStringLiteral("stbSignature"));
    bar->setSizeGripEnabled(false);
    label = new QLabel(bar);
    label->setObjectName(QStringLiteral("lblSignature"));
    label->setAccessibleName(kName);
    bar->addWidget(label, 1);
    window->setStatusBar(bar);
    bar->hide();
}

void SignatureStatusLine::show(const SignatureStatus &status, bool keyChosen)
{
    const QString text = status.text();
    label->setText(text);
    label->setToolTip(status.toolTip());
    // What a screen reader says of the line is what it shows.
    label->setAccessibleName(text.isEmpty() ? kName : text);
    label->setAccessibleDescription(status.toolTip());
    // Between two files (an open closes the file before the next is read) the line keeps its place,
    // so the controls above it stay where they are when the next file has something to tell too.
    if (status.state == SignatureStatus::State::NoFile)
        return;
    bar->setVisible(status.isSigned() || keyChosen);
}

int SignatureStatusLine::reservedHeight() const
{
    return bar->isHidden() ? 0 : bar->sizeHint().height();
}
