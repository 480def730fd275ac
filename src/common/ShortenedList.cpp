/*
 * Joins the leading items and counts the remainder against the whole list's length.
 */
#include "common/ShortenedList.h"

#include <algorithm>

QString shortenedList(const QStringList &items, qint64 count, int shown) {
    const QStringList head = items.first(std::min<qsizetype>(shown, items.size()));
    const qint64 total = count < 0 ? items.size() : count;
    // With ten items shown of 12, the text ends in "und 2 weitere".
    if (total <= head.size())
        return head.join(QStringLiteral(", "));
    return QStringLiteral("%1 und %2 weitere")
        .arg(head.join(QStringLiteral(", ")))
        .arg(total - head.size());
}
