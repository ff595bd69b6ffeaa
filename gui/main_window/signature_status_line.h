#pragma once

#include "gui/main_window/signature_status.h"

#include <QObject>

class QLabel;
class QMainWindow;
class QStatusBar;

// The status bar that tells whether the open license file is signed. It shows only when there is
// something to tell, a signed file or a chosen issuer key (and stays while one file gives way to the
// next); otherwise the window is as designed. Its accessible name is the text it shows.
// It never changes the window's size: while it shows, the controls above make room for it, as the
// window's layout leaves its height to them.
class SignatureStatusLine : public QObject {
    Q_OBJECT

public:
    explicit SignatureStatusLine(QMainWindow *window);

    void show(const SignatureStatus &status, bool keyChosen);
    // What the line takes of the window's height: 0 while hidden.
    int reservedHeight() const;

    QStatusBar *bar;
    QLabel *label;
};
