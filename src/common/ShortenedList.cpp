#include "common/ShortenedList.h"

QString shortenedList(const QStringList &items, int shown) {
    if (items.size() <= shown)
        return items.join(QStringLiteral(", "));
    return QStringLiteral("%1 und %2 weitere")
        .arg(items.first(shown).join(QStringLiteral(", ")))
        .arg(items.size() - shown);
}
