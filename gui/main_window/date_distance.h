#pragma once

#include <QDate>
#include <QString>

#include <cstdint>

// How far a stored date is from today, in words: "in 12 days", "12 days ago", "today", "not set"
// for 0/0/0, and "not a calendar date" for parts that name no day (the library stores any three
// integers).
QString dateDistanceText(int32_t month, int32_t day, int32_t year, const QDate &today);
