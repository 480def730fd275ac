#pragma once

#include <QString>
#include <QStringList>

// The items joined by ", ", at most `shown` of them; the rest are only counted:
// "1, 2, 3, 4, 5, 6, 7, 8, 9, 10 und 490 weitere". A message stays readable however many there are.
QString shortenedList(const QStringList &items, int shown = 10);
