/*
 * Elides each line of a label's text to a capped width, keeping the full text as tooltip when
 * anything was shortened.
 */
#include "gui/kit/elided_text.h"

#include <QLabel>
#include <QScreen>

#include <algorithm>

void setElidedText(QLabel *label, const QString &text)
{
    const QFontMetrics metrics = label->fontMetrics();
    // For example, a 7 px average character width gives 420 px; a 640 px-wide screen area lowers
    // it to 320.
    int widest = metrics.averageCharWidth() * 60;
    if (const QScreen *screen = label->screen())
        widest = std::min(widest, screen->availableGeometry().width() / 2);
    QStringList lines = text.split(u'\n');
    bool shortened = false;
    for (QString &line : lines) {
        const QString elided = metrics.elidedText(line, Qt::ElideMiddle, widest);
        shortened = shortened || elided != line;
        line = elided;
    }
    label->setText(lines.join(u'\n'));
    // A text left whole clears any earlier tooltip and description.
    label->setToolTip(shortened ? text : QString());
    label->setAccessibleDescription(shortened ? text : QString());
}
