#include "gui/main_window/form_layout.h"

FormLayout designedLayout()
{
    return {QRect(0, 0, 321, 281), QRect(0, 280, 327, 97), QRect(8, 24, 305, 21), QRect(8, 56, 145, 25),
            QRect(176, 56, 137, 25)};
}

FormLayout layoutForSize(int outerWidth, int outerHeight)
{
    FormLayout layout = designedLayout();
    // 55 is what the caption, menu and borders take of the outer height.
    layout.treeView.setHeight(outerHeight - layout.grpValues.height() - 55);
    layout.treeView.setWidth(outerWidth - 10);
    layout.grpValues.moveTop(layout.treeView.height());
    layout.grpValues.setWidth(outerWidth - 10);
    layout.txtValue.moveLeft((layout.grpValues.width() - layout.txtValue.width()) / 2);
    layout.btnRead.moveLeft(layout.txtValue.left());
    // The Read button's width, not the Write button's: the pair stays where it always was.
    layout.btnWrite.moveLeft(layout.btnRead.left() + layout.txtValue.width() - layout.btnRead.width());
    return layout;
}

bool FormCanResize(int newWidth, int newHeight)
{
    return newWidth > 0 && newHeight > 0;
}
