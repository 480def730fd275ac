/*
 * Matches header values against anchored, case-insensitive patterns that are built once and then
 * reused; stray text around a range therefore gives nullopt rather than a partial result.
 */
#include "engine/http/ContentRange.h"

#include <QRegularExpression>
#include <QString>

std::optional<ContentRange> parseContentRange(const QByteArray &value) {
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    // At most 18 digits always fit a qint64, so toLongLong() cannot overflow on what the pattern
    // let through.
    range.first = match.captured(1).toLongLong();
    range.last = match.captured(2).toLongLong();
    if (match.captured(3) != QLatin1String("*"))
        range.completeLength = match.captured(3).toLongLong();
    // Positions count from 0: "0-499/500" passes, "0-500/500" does not. After "*" the length is
    // still -1, and only the order of first and last is checked.
    if (range.first > range.last ||
        (range.completeLength >= 0 && range.last >= range.completeLength))
        return std::nullopt;
    return range;
}

std::optional<qint64> parseUnsatisfiedRange(const QByteArray &value) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*bytes\\s+\\*/(\\d{1,18})\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(value));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLongLong();
}
