#pragma once

#include <QRect>

// Geometry of the main window's controls; the edit and the buttons relative to the group box.
struct FormLayout {
    QRect treeView;
    QRect grpValues;
    QRect txtValue;
    QRect btnRead;
    QRect btnWrite;

    bool operator==(const FormLayout &) const = default;
};

// The controls as designed.
FormLayout designedLayout();

// The layout for an outer window size: the tree and the group box follow the window, the edit
// is centred in the group box and the buttons follow the edit. Heights, the edit's and buttons'
// widths and the tops inside the group box stay as designed.
FormLayout layoutForSize(int outerWidth, int outerHeight);

// A window size is acceptable only when both sides are positive.
bool FormCanResize(int newWidth, int newHeight);
