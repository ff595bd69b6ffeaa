#pragma once

#include <QString>
#include <QStringList>

// Turns a filter list written "Name|patterns|Name|patterns" (patterns separated by ';', blanks
// around them ignored) into Qt name filters "Name (pattern pattern)". The names stay as given.
// A trailing name without a pattern part is dropped.
QStringList qtNameFilters(const QString &filter);
