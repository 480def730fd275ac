#pragma once

#include <QString>
#include <QStringList>

// The items joined by ", ", at most `shown` of them; the rest are only counted:
// "1, 2, 3, 4, 5, 6, 7, 8, 9, 10 und 490 weitere". A message stays readable however many there are.
// `count` is the length of the whole list when `items` holds only its beginning (-1: items.size()).
QString shortenedList(const QStringList &items, qint64 count = -1, int shown = 10);
