/*
 * Tests placeWithin(outer, available) on a 335 x 433 frame designed at 379,126. The expected
 * rectangles show the rule. A frame that fits is kept. One that runs past an edge is moved back by
 * just the overrun. A side longer than the area is cut to the area and starts at its edge.
 */
#include "platform/screen_placement.h"

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QRect &rect, std::ostream *os)
{
    *os << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}

namespace {

// These cases cover fitting, fitting with no room to spare, overrunning right and bottom, a left
// or top edge pushed in, and too tall or too large both ways.
TEST(ScreenPlacement, KeepsAWindowThatFitsAndMovesOrShrinksOneThatDoesNot)
{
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
    for (const auto &c : cases)
        EXPECT_EQ(placeWithin(c.outer, c.available), c.expected) << c.name;
}

} // namespace
