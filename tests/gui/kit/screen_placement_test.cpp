/*
 * Tests placeWithin, which fits a window's outer rectangle into an available area, and
 * keepOnScreen, which does the same for a shown widget. The first test traces plain rectangles
 * through placeWithin. The second shows real windows on the primary screen and checks their frame
 * geometry before and after.
 */
#include "gui/kit/screen_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <ostream>

// Lets googletest print a QRect in failure messages as "x,y wxh".
inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

namespace {

TEST(ScreenPlacement, KeepsAWindowThatFitsAndMovesOrShrinksOneThatDoesNot)
{
    // The designed window spans x from 379 to 713 and y from 126 to 558.
    const QRect designed(379, 126, 335, 433);
    const struct {
        const char *name;
        QRect outer;
        QRect available;
        QRect expected;
    } cases[] = {
        {"fits: stays as designed", designed, {0, 0, 1280, 1024}, designed},
        {"fits exactly at the edges", designed, {379, 126, 335, 433}, designed},
        // 1280 x 1024 at a scale factor of 2.
        {"too far right and down", designed, {0, 0, 640, 512}, {305, 79, 335, 433}},
        {"left of a panel", designed, {400, 0, 880, 1024}, {400, 126, 335, 433}},
        {"above a panel", designed, {0, 200, 1280, 824}, {379, 200, 335, 433}},
        {"taller than the area", designed, {0, 24, 800, 400}, {379, 24, 335, 400}},
        {"larger than the area both ways", designed, {10, 20, 300, 200}, {10, 20, 300, 200}},
    };
    // In the 640x512 area the window keeps its size and moves to x = 640 - 335 = 305 and y = 512 -
    // 433 = 79. In the 400-high area the height shrinks to 400 at y 24, while x stays because 379
    // + 335 fits within 800.
    for (const auto &c : cases)
        EXPECT_EQ(placeWithin(c.outer, c.available), c.expected) << c.name;
}

TEST(ScreenPlacement, ShownWindowsComeWhollyOntoTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const char *name;
        QPoint position;
        QSize size;
        bool fixedSize;
    } cases[] = {
        {"fits", area.topLeft() + QPoint(10, 20), {200, 100}, false},
        {"beyond the bottom right corner", area.bottomRight() - QPoint(100, 50), {200, 100}, false},
        {"larger than the screen", area.topLeft() + QPoint(30, 30), area.size() + QSize(100, 100), false},
        {"larger and of fixed size", area.topLeft() + QPoint(30, 30), {area.width() + 100, 100}, true},
    };
    for (const auto &c : cases) {
        QWidget window;
        // A fixed size stops keepOnScreen from shrinking the window, so it can only be moved.
        if (c.fixedSize)
            window.setFixedSize(c.size);
        else
            window.resize(c.size);
        window.move(c.position);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        const QRect before = window.frameGeometry();

        keepOnScreen(&window);
        const QRect after = window.frameGeometry();
        // A window that fits must not move at all. The fixed-size case is too wide but fits
        // vertically, so it is moved only to the area's left edge with its top kept. Any other
        // window must end wholly inside the area.
        if (area.contains(before))
            EXPECT_EQ(after, before) << c.name;
        else if (c.fixedSize)
            EXPECT_EQ(after, QRect(area.left(), before.top(), before.width(), before.height())) << c.name;
        else
            EXPECT_TRUE(area.contains(after)) << c.name;
    }
}

} // namespace
