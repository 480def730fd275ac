#pragma once

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>

// Builds one line of text in a single QString whose room is taken once, with numbers written as
// integer digits: a line that is built after every block of a transfer costs one allocation and
// no formatting machinery.
class LineBuilder {
public:
    // Takes room for `expectedLength` characters at once; a longer line grows the string.
    explicit LineBuilder(qsizetype expectedLength)
        : m_line(expectedLength, Qt::Uninitialized),
          m_at(reinterpret_cast<char16_t *>(m_line.data())), m_end(m_at + expectedLength) {}

    LineBuilder &operator<<(QStringView text) {
        std::copy_n(text.utf16(), text.size(), room(text.size()));
        return *this;
    }
    LineBuilder &operator<<(QChar c) {
        *room(1) = c.unicode();
        return *this;
    }

    // `value` with a "-" when negative and no grouping, as QString::number prints it.
    void integer(std::int64_t value);

    // `scaled` / 10^decimals with all its decimals after `decimalPoint` (none when `decimals` is 0)
    // and at least `minIntegerDigits` integer digits (leading zeros where needed; with 0, a zero
    // integer part is left out). The integer digits are grouped by three with `thousands`, unless
    // it is empty.
    void fixed(std::uint64_t scaled, int decimals, int minIntegerDigits, QStringView thousands,
               QStringView decimalPoint);

    // The line built so far; the builder is empty afterwards.
    QString take();

private:
    // Room for `count` more characters, which the caller fills.
    char16_t *room(qsizetype count) {
        if (m_end - m_at < count)
            grow(count);
        char16_t *const at = m_at;
        m_at += count;
        return at;
    }
    void grow(qsizetype count);
    qsizetype used() const { return m_at - reinterpret_cast<const char16_t *>(m_line.constData()); }

    QString m_line;
    char16_t *m_at;
    char16_t *m_end;
};
