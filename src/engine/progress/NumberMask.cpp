#include "engine/progress/NumberMask.h"

#include <QLocale>

#include <bit>

#include <charconv>
#include <cmath>
#include <string>
#include <utility>

namespace {

bool isDigitSign(QChar c) {
    return c == QLatin1Char('0') || c == QLatin1Char('#');
}

// What a mask asks for, read once per call (masks are a handful of characters).
struct MaskShape {
    bool grouping = false;
    int minIntegerDigits = 0; // digit signs from the first "0" of the integer part on
    int decimals = 0;         // digit signs after "."
    int minDecimals = 0;      // decimals up to and including the last "0"
};

MaskShape readMask(const QString &mask) {
    MaskShape shape;
    const qsizetype point = mask.indexOf(QLatin1Char('.'));
    const qsizetype integerEnd = point < 0 ? mask.size() : point;
    bool forced = false;
    for (qsizetype i = 0; i < integerEnd; ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char(','))
            shape.grouping = true;
        if (c == QLatin1Char('0'))
            forced = true;
        if (forced && isDigitSign(c))
            ++shape.minIntegerDigits;
    }
    if (point >= 0) {
        for (qsizetype i = point + 1; i < mask.size(); ++i) {
            if (!isDigitSign(mask[i]))
                continue;
            ++shape.decimals;
            if (mask[i] == QLatin1Char('0'))
                shape.minDecimals = shape.decimals;
        }
    }
    return shape;
}

// Adds one unit in the last place to a string of decimal digits.
void incrementDigits(std::string &digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    digits.insert(digits.begin(), '1');
}

QString grouped(const std::string &digits, const QString &separator) {
    QString out;
    const auto n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += separator;
        out += QLatin1Char(digits[i]);
    }
    return out;
}

} // namespace

NumberSeparators germanSeparators() {
    return {QStringLiteral("."), QStringLiteral(",")};
}

NumberSeparators systemSeparators() {
    const QLocale locale = QLocale::system();
    const bool omitGroups = locale.numberOptions().testFlag(QLocale::OmitGroupSeparator);
    return {omitGroups ? QString() : locale.groupSeparator(), locale.decimalPoint()};
}

QString formatMask(double value, const QString &mask, const NumberSeparators &seps) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");

    const MaskShape shape = readMask(mask);

    // The shortest decimal form that reads back as the same double: rounding it decimally gives
    // the result a user expects for numbers such as 1.2345 that binary cannot hold exactly.
    char buffer[512];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    const std::string plain = ec == std::errc() ? std::string(buffer, end) : std::string("0");
    const auto point = plain.find('.');
    std::string integer = plain.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : plain.substr(point + 1);

    const auto decimals = static_cast<std::size_t>(shape.decimals);
    if (fraction.size() > decimals) {
        // Any digit from 5 on means at least half a unit: round away from zero.
        const bool up = fraction[decimals] >= '5';
        fraction.resize(decimals);
        if (up) {
            std::string all = integer + fraction;
            incrementDigits(all);
            integer = all.substr(0, all.size() - decimals);
            fraction = all.substr(all.size() - decimals);
        }
    }
    fraction.resize(decimals, '0');

    const auto firstSignificant = integer.find_first_not_of('0');
    integer =
        firstSignificant == std::string::npos ? std::string() : integer.substr(firstSignificant);
    const bool roundsToZero =
        integer.empty() && fraction.find_first_not_of('0') == std::string::npos;

    while (fraction.size() > static_cast<std::size_t>(shape.minDecimals) && fraction.back() == '0')
        fraction.pop_back();
    if (integer.size() < static_cast<std::size_t>(shape.minIntegerDigits))
        integer.insert(0, static_cast<std::size_t>(shape.minIntegerDigits) - integer.size(), '0');

    QString out;
    if (std::signbit(value) && !roundsToZero)
        out += QLatin1Char('-');
    out += shape.grouping && !seps.thousands.isEmpty() ? grouped(integer, seps.thousands)
                                                       : QString::fromLatin1(integer);
    if (!fraction.empty())
        out += seps.decimal + QString::fromLatin1(fraction);
    return out;
}

std::optional<std::uint64_t> maskRounded(double value, int decimals) {
    Q_ASSERT(decimals >= 0 && decimals <= 2);
    // Below 2^32 the doubles lie less than 10^-6 apart, so at most one multiple of 10^-3 reads
    // back as `value`, and the products below stay within 64 bits.
    if (!(value >= 0 && value < 4294967296.0))
        return std::nullopt;
    // formatMask rounds on the shortest decimal form S by the one digit after the last decimal:
    // the result is (floor(S * 10 * scale) + 5) / 10.
    std::uint64_t scale = 10;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;

    // value = mantissa * 2^exponent exactly, with exponent < 0 in this range (or value 0).
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const int biased = int(bits >> 52);
    const std::uint64_t fraction = bits & ((std::uint64_t(1) << 52) - 1);
    const std::uint64_t mantissa = biased == 0 ? fraction : fraction | (std::uint64_t(1) << 52);
    const int shift = biased == 0 ? 1074 : 1075 - biased;
    // floor(value * scale), exact: mantissa * scale < 2^53 * 1000 < 2^63.
    std::uint64_t below = shift >= 64 ? 0 : (mantissa * scale) >> shift;

    // S lies as close to `value` as the doubles' spacing; a multiple of 1 / scale in that
    // interval is shorter than any other decimal there, so S is that multiple when one reads
    // back as `value`. Otherwise S lies strictly between two multiples, as `value` does. Only the
    // multiple just above `value` can differ from floor(value * scale): both are below 2^53, so
    // the division is exact up to its one correct rounding, as reading S back is.
    if (double(below + 1) / double(scale) == value)
        ++below;
    return (below + 5) / 10;
}

std::function<QString(double megabytes)> megabytesText(NumberSeparators seps) {
    return [seps = std::move(seps)](double megabytes) {
        return formatMask(megabytes, QStringLiteral("#,###,##0.0"), seps);
    };
}
