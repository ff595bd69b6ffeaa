/*
 * Pushes the wait cursor onto Qt's override-cursor stack; destruction pops it, so nested objects
 * unwind in order.
 */
#include "gui/kit/busy_cursor.h"

#include <QApplication>

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    QApplication::restoreOverrideCursor();
}
