#include "common/StrictInt.h"

#include "common/AppError.h"

#include <cstdint>

namespace {

[[noreturn]] void notAnInteger(const QString &text) {
    throw AppError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
}

int hexDigit(QChar c) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

} // namespace

int strictToInt(const QString &text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == QLatin1Char(' '))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }

    bool hex = false;
    if (i < n && (text[i] == QLatin1Char('$') || text[i] == QLatin1Char('x') ||
                  text[i] == QLatin1Char('X'))) {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               (text[i + 1] == QLatin1Char('x') || text[i + 1] == QLatin1Char('X'))) {
        hex = true;
        i += 2;
    }
    // Catches empty text, blanks, a lone sign and a bare prefix such as "$".
    if (i == n)
        notAnInteger(text);

    if (hex) {
        std::uint32_t value = 0;
        int significant = 0;
        for (; i < n; ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0)
                notAnInteger(text);
            // Leading zeros don't count towards the eight digits that fit 32 bits: "$000000001" is
            // 1.
            if (significant > 0 || d != 0)
                ++significant;
            if (significant > 8)
                notAnInteger(text);
            value = (value << 4) | std::uint32_t(d);
        }
        // The bits are read as two's complement: "$FFFFFFFF" is -1 and "-$FFFFFFFF" is 1.
        const auto asSigned = static_cast<std::int32_t>(value);
        return negative ? static_cast<std::int32_t>(0u - value) : asSigned;
    }

    std::int64_t value = 0;
    for (; i < n; ++i) {
        const QChar c = text[i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            notAnInteger(text);
        value = value * 10 + (c.unicode() - '0');
        // Checked after each digit, so value cannot overflow; 2147483648 passes here because it is
        // valid with a minus sign, and without one it fails below.
        if (value > 2147483648LL)
            notAnInteger(text);
    }
    if (negative)
        value = -value;
    if (value > 2147483647LL)
        notAnInteger(text);
    return static_cast<int>(value);
}

std::optional<qint64> plainDecimalOf(const QByteArray &text, qint64 min, qint64 max) {
    if (text.isEmpty() || text.size() > 18 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    const qint64 value = text.toLongLong();
    if (value < min || value > max)
        return std::nullopt;
    return value;
}
