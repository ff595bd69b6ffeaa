#pragma once

#include <QRect>

class QWidget;

// Where a window's outer rectangle goes within a screen's available area: where it is when all of
// it fits; otherwise moved in by the least it takes, and made no larger than the area.
QRect placeWithin(const QRect &outer, const QRect &available);

// Moves a window that is on its way to the screen into the screen's available area, and makes it
// smaller, as far as its minimum size lets it, where it is larger than the area. A window that fits
// stays where it is, at its size. A display scaled up (QT_SCALE_FACTOR) makes the area smaller.
void keepOnScreen(QWidget *window);
