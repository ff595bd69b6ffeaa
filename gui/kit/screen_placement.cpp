/*
 * Keeps windows within a screen's available area. placeWithin computes the target rectangle, and
 * keepOnScreen applies it to a widget, resizing first and then moving.
 */
#include "gui/kit/screen_placement.h"

#include <QScreen>
#include <QWidget>
#include <QWindow>

QRect placeWithin(const QRect &outer, const QRect &available)
{
    const QSize size = outer.size().boundedTo(available.size());
    // The left edge is clamped into [area left, area right minus width]. For example, in an area
    // 1920 wide at x 0, a window 500 wide at x 1700 moves to x 1420.
    const int left = qBound(available.left(), outer.left(), available.left() + available.width() - size.width());
    const int top = qBound(available.top(), outer.top(), available.top() + available.height() - size.height());
    return {QPoint(left, top), size};
}

void keepOnScreen(QWidget *window)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect outer = window->frameGeometry();
    const QRect placed = placeWithin(outer, available);
    if (placed == outer)
        return;
    if (placed.size() != outer.size()) {
        const QMargins frame = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
        // resize takes the inner size, so the frame margins are taken off the outer size
        // placeWithin chose.
        window->resize(placed.size().shrunkBy(frame));
    }
    // A window that cannot be made as small as the area still gets its top left corner into it.
    window->move(placeWithin(QRect(placed.topLeft(), window->frameGeometry().size()), available).topLeft());
}
