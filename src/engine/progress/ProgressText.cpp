#include "engine/progress/ProgressText.h"

#include "engine/progress/LineBuilder.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double TwoTo64 = 18446744073709551616.0;

// Whole seconds left, rounded toward minus infinity and kept in 32 bits: a quotient beyond that
// range keeps the low 32 bits of its 64-bit value, as the original counter did.
qint32 remainingSeconds(qint64 remainingBytes, double rate) {
    const double seconds = std::floor(static_cast<double>(remainingBytes) / rate);
    if (std::fabs(seconds) < 2147483648.0)
        return static_cast<qint32>(seconds);
    if (!std::isfinite(seconds))
        return 0;
    // floor() gave a whole number, so its remainder modulo 2^64 is exact; the low 32 bits of
    // that are the low 32 bits of the 64-bit value.
    const double wrapped = std::fmod(seconds, TwoTo64);
    const std::uint64_t magnitude = static_cast<std::uint64_t>(std::fabs(wrapped));
    const std::uint64_t bits = wrapped < 0 ? 0 - magnitude : magnitude;
    return static_cast<qint32>(static_cast<std::uint32_t>(bits));
}

// A unit the amounts are shown in, with the decimals of its masks: "#,###,##0.000" for both
// amounts in megabytes; "#,###,##0.0" and "#,###,###.0" for the received and the announced
// kilobytes, "#,###,##0" and "#,###,###" for bytes.
struct Unit {
    qint64 bytes;
    qint64 lastPlace; // the bytes of one unit of its last decimal
    int decimals;
    bool announcedShowsZero; // the announced amount's mask ends its integer part in "0"
    QStringView name;
};
constexpr Unit Megabytes{1000000, 1000, 3, true, u" MBytes"};
constexpr Unit Kilobytes{1000, 100, 1, false, u" KBytes"};
constexpr Unit Bytes{1, 1, 0, false, u" Bytes"};

// Megabytes when more than 1,000,000 bytes are announced (or, with no size announced, have
// come), else kilobytes once more than 1000 bytes have come, else bytes.
const Unit &amountUnit(qint64 received, qint64 announced) {
    if ((announced > 0 ? announced : received) > 1000000)
        return Megabytes;
    return received > 1000 ? Kilobytes : Bytes;
}

// Up to 10^15 bytes, the quotient bytes / unit has at most 15 significant digits, so its shortest
// decimal form, which the masks round, is the exact quotient: the count is rounded half up in
// integers instead.
constexpr qint64 ExactBytesBelow = 1000000000000000;

class TextBuilder {
public:
    explicit TextBuilder(const NumberSeparators &seps) : m_seps(seps), m_line(ExpectedLength) {}

    void text(QStringView text) { m_line << text; }

    // `zeroShown`: a zero integer part is printed, as "##0" does and "###" does not.
    void amount(qint64 bytes, const Unit &unit, bool zeroShown) {
        if (bytes >= 0 && bytes < ExactBytesBelow) {
            const auto rounded =
                static_cast<std::uint64_t>((bytes + unit.lastPlace / 2) / unit.lastPlace);
            m_line.fixed(rounded, unit.decimals, zeroShown ? 1 : 0, m_seps.thousands,
                         m_seps.decimal);
        } else {
            QString mask = QStringLiteral("#,###,##") + QLatin1Char(zeroShown ? '0' : '#');
            if (unit.decimals > 0)
                mask += QLatin1Char('.') + QString(unit.decimals, QLatin1Char('0'));
            m_line << formatMask(static_cast<double>(bytes) / static_cast<double>(unit.bytes), mask,
                                 m_seps);
        }
        m_line << unit.name;
    }

    void rate(double bytesPerSecond) {
        const double kib = bytesPerSecond / 1024;
        if (const auto hundredths = maskRounded(std::fabs(kib), 2)) {
            if (std::signbit(kib) && *hundredths != 0)
                m_line << QChar(u'-');
            m_line.fixed(*hundredths, 2, 1, m_seps.thousands, m_seps.decimal);
        } else {
            m_line << formatMask(kib, QStringLiteral("#,##0.00"), m_seps);
        }
        m_line << u" KiB pro Sekunde.";
    }

    void timeLeft(qint32 seconds) {
        if (seconds <= 60) {
            m_line.integer(seconds);
            m_line << (seconds <= 1 ? u" Sekunde verbleibend." : u" Sekunden verbleibend.");
            return;
        }
        // "##0" and "00": minutes and seconds without grouping.
        const qint32 minutes = seconds / 60;
        m_line.fixed(static_cast<std::uint64_t>(minutes), 0, 1, {}, {});
        m_line << QChar(u':');
        m_line.fixed(static_cast<std::uint64_t>(seconds - 60 * minutes), 0, 2, {}, {});
        m_line << u" verbleibend.";
    }

    QString take() { return m_line.take(); }

private:
    // Room for the texts of megabytes, rate and minutes, so that the line is allocated once.
    static constexpr qsizetype ExpectedLength = 128;

    const NumberSeparators &m_seps;
    LineBuilder m_line;
};

} // namespace

QString progressText(qint64 received, qint64 announced, double elapsedMs,
                     const NumberSeparators &seps) {
    const double elapsed = elapsedMs == 0 ? 1 : elapsedMs;
    const double rate = static_cast<double>(received) / (elapsed / 1000);
    const Unit &unit = amountUnit(received, announced);

    TextBuilder text(seps);
    text.amount(received, unit, true);
    // A body without a length (chunked, or read until the server closes) has no size to count
    // down from: the line tells what has come and how fast, and guesses no time.
    if (announced > 0) {
        text.text(u" von ");
        text.amount(announced, unit, unit.announcedShowsZero);
    }
    text.text(u" übertragen. ");
    text.rate(rate);
    if (announced <= 0)
        return text.take();

    // Nothing received yet gives no rate to estimate from: say so instead of dividing by zero.
    if (rate == 0) {
        text.text(u" --:-- verbleibend.");
    } else {
        text.text(u" ");
        text.timeLeft(remainingSeconds(announced - received, rate));
    }
    return text.take();
}
