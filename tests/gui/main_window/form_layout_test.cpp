#include "gui/main_window/form_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(FormLayout, FollowsTheOuterSize)
{
    const struct {
        int width, height;
        QRect tree, group;
        int editLeft, writeLeft;
    } cases[] = {
        // The first size gives the designed tree height.
        {335, 433, {0, 0, 325, 281}, {0, 281, 325, 97}, 10, 170},
        {500, 600, {0, 0, 490, 448}, {0, 448, 490, 97}, 92, 252},
        // An odd spare width is halved toward zero.
        {336, 433, {0, 0, 326, 281}, {0, 281, 326, 97}, 10, 170},
        // Narrower than the edit: the quotient is truncated toward zero, not rounded down.
        {300, 200, {0, 0, 290, 48}, {0, 48, 290, 97}, -7, 153},
        {1, 1, {0, 0, -9, -151}, {0, -151, -9, 97}, -157, 3},
    };
    for (const auto &c : cases) {
        const FormLayout layout = layoutForSize(c.width, c.height);
        const auto size = testing::Message() << c.width << "x" << c.height;
        EXPECT_EQ(layout.treeView.left(), c.tree.left()) << size;
        EXPECT_EQ(layout.treeView.top(), c.tree.top()) << size;
        EXPECT_EQ(layout.treeView.width(), c.tree.width()) << size;
        EXPECT_EQ(layout.treeView.height(), c.tree.height()) << size;
        EXPECT_EQ(layout.grpValues.left(), c.group.left()) << size;
        EXPECT_EQ(layout.grpValues.top(), c.group.top()) << size;
        EXPECT_EQ(layout.grpValues.width(), c.group.width()) << size;
        EXPECT_EQ(layout.grpValues.height(), c.group.height()) << size;
        // Sizes and tops inside the box stay as designed; the buttons move with the edit.
        EXPECT_EQ(layout.txtValue, QRect(c.editLeft, 24, 305, 21)) << size;
        EXPECT_EQ(layout.btnRead, QRect(c.editLeft, 56, 145, 25)) << size;
        EXPECT_EQ(layout.btnWrite, QRect(c.writeLeft, 56, 137, 25)) << size;
    }
}

TEST(FormLayout, OnlyPositiveSizesAreAccepted)
{
    const struct {
        int width, height;
        bool accepted;
    } cases[] = {
        {335, 433, true}, {1, 1, true},     {0, 433, false}, {335, 0, false},
        {-1, 433, false}, {335, -5, false}, {0, 0, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormCanResize(c.width, c.height), c.accepted) << c.width << "x" << c.height;
}

} // namespace
