#include "engine/progress/LineBuilder.h"

#include <array>
#include <bit>

namespace {

// 10^0 to 10^19, the powers of ten within 64 bits.
constexpr auto PowersOfTen = [] {
    std::array<std::uint64_t, 20> powers{};
    std::uint64_t power = 1;
    for (std::uint64_t &p : powers) {
        p = power;
        power *= 10; // wraps after the last one, which is never read
    }
    return powers;
}();

// The count of decimal digits of `value`, none for 0.
int digitCount(std::uint64_t value) {
    // 1233 / 4096 is log10(2) to four places: from the count of bits it gives the count of digits
    // or one less, which the powers of ten settle.
    const int belowDigits = std::bit_width(value) * 1233 >> 12;
    return belowDigits + (value >= PowersOfTen[std::size_t(belowDigits)] ? 1 : 0);
}

// Writes `text` so that it ends just before `end`; returns its start.
char16_t *copyBefore(char16_t *end, QStringView text) {
    for (qsizetype i = text.size(); i > 0; --i)
        *--end = text.utf16()[i - 1];
    return end;
}

} // namespace

void LineBuilder::grow(qsizetype count) {
    const qsizetype used = this->used();
    m_line.resize(std::max(used + count, 2 * m_line.size()));
    m_at = reinterpret_cast<char16_t *>(m_line.data()) + used;
    m_end = reinterpret_cast<char16_t *>(m_line.data()) + m_line.size();
}

void LineBuilder::integer(std::int64_t value) {
    if (value < 0)
        *this << QChar(u'-');
    // The magnitude in unsigned arithmetic, so that the most negative value has one too.
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    fixed(magnitude, 0, 1, {}, {});
}

void LineBuilder::fixed(std::uint64_t scaled, int decimals, int minIntegerDigits,
                        QStringView thousands, QStringView decimalPoint) {
    const int digits = std::max(digitCount(scaled), decimals + minIntegerDigits);
    const int integerDigits = digits - decimals;
    const int separators = thousands.isEmpty() ? 0 : (integerDigits - 1) / 3;
    const qsizetype length =
        digits + separators * thousands.size() + (decimals > 0 ? decimalPoint.size() : 0);

    // From the last digit backwards; the digits beyond those of `scaled` come out as zeros.
    char16_t *out = room(length) + length;
    for (int i = 0; i < decimals; ++i, scaled /= 10)
        *--out = char16_t(u'0' + scaled % 10);
    if (decimals > 0)
        out = copyBefore(out, decimalPoint);
    // A separator (nothing where it is empty) before each group of three but the first.
    for (int i = 0; i < integerDigits; ++i, scaled /= 10) {
        if (i > 0 && i % 3 == 0)
            out = copyBefore(out, thousands);
        *--out = char16_t(u'0' + scaled % 10);
    }
}

QString LineBuilder::take() {
    m_line.resize(used());
    m_at = m_end = nullptr;
    return std::move(m_line);
}
