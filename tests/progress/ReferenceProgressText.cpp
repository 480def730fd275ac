#include "ReferenceProgressText.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr double TwoTo64 = 18446744073709551616.0;

// Whole seconds left, rounded toward minus infinity and kept in 32 bits: a quotient beyond that
// range keeps the low 32 bits of its 64-bit value, as the original counter did.
qint32 remainingSeconds(qint64 remainingBytes, double rate) {
    const double seconds = std::floor(static_cast<double>(remainingBytes) / rate);
    if (!std::isfinite(seconds))
        return 0;
    // floor() gave a whole number, so its remainder modulo 2^64 is exact; the low 32 bits of
    // that are the low 32 bits of the 64-bit value.
    const double wrapped = std::fmod(seconds, TwoTo64);
    const std::uint64_t magnitude = static_cast<std::uint64_t>(std::fabs(wrapped));
    const std::uint64_t bits = wrapped < 0 ? 0 - magnitude : magnitude;
    return static_cast<qint32>(static_cast<std::uint32_t>(bits));
}

QString timeText(qint32 seconds, const NumberSeparators &seps) {
    if (seconds <= 1)
        return QString::number(seconds) + QStringLiteral(" Sekunde verbleibend.");
    if (seconds <= 60)
        return QString::number(seconds) + QStringLiteral(" Sekunden verbleibend.");
    const qint32 minutes = seconds / 60;
    const qint32 rest = seconds - 60 * minutes;
    return formatMask(minutes, QStringLiteral("##0"), seps) + QLatin1Char(':') +
           formatMask(rest, QStringLiteral("00"), seps) + QStringLiteral(" verbleibend.");
}

QString amountText(qint64 received, qint64 announced, const NumberSeparators &seps) {
    const double c = static_cast<double>(received);
    const double t = static_cast<double>(announced);
    if (announced > 1000000)
        return formatMask(c / 1000000, QStringLiteral("#,###,##0.000"), seps) +
               QStringLiteral(" MBytes von ") +
               formatMask(t / 1000000, QStringLiteral("#,###,##0.000"), seps) +
               QStringLiteral(" MBytes übertragen. ");
    if (received > 1000)
        return formatMask(c / 1000, QStringLiteral("#,###,##0.0"), seps) +
               QStringLiteral(" KBytes von ") +
               formatMask(t / 1000, QStringLiteral("#,###,###.0"), seps) +
               QStringLiteral(" KBytes übertragen. ");
    return formatMask(c, QStringLiteral("#,###,##0"), seps) + QStringLiteral(" Bytes von ") +
           formatMask(t, QStringLiteral("#,###,###"), seps) + QStringLiteral(" Bytes übertragen. ");
}

// Only what has arrived, for a body whose size was not announced: megabytes from 1,000,001
// bytes on, kilobytes from 1001, as the count decides between the forms of the amount text.
QString receivedText(qint64 received, const NumberSeparators &seps) {
    const double c = static_cast<double>(received);
    if (received > 1000000)
        return formatMask(c / 1000000, QStringLiteral("#,###,##0.000"), seps) +
               QStringLiteral(" MBytes übertragen. ");
    if (received > 1000)
        return formatMask(c / 1000, QStringLiteral("#,###,##0.0"), seps) +
               QStringLiteral(" KBytes übertragen. ");
    return formatMask(c, QStringLiteral("#,###,##0"), seps) + QStringLiteral(" Bytes übertragen. ");
}

} // namespace

QString referenceProgressText(qint64 received, qint64 announced, double elapsedMs,
                              const NumberSeparators &seps) {
    const double elapsed = elapsedMs == 0 ? 1 : elapsedMs;
    const double rate = static_cast<double>(received) / (elapsed / 1000);
    const QString rateText = formatMask(rate / 1024, QStringLiteral("#,##0.00"), seps) +
                             QStringLiteral(" KiB pro Sekunde.");

    // A body without a length (chunked, or read until the server closes) has no size to count
    // down from: the line tells what has come and how fast, and guesses no time.
    if (announced <= 0)
        return receivedText(received, seps) + rateText;

    // Nothing received yet gives no rate to estimate from: say so instead of dividing by zero.
    if (rate == 0)
        return amountText(received, announced, seps) + rateText +
               QStringLiteral(" --:-- verbleibend.");

    const qint64 remaining = announced - received;
    return amountText(received, announced, seps) + rateText + QLatin1Char(' ') +
           timeText(remainingSeconds(remaining, rate), seps);
}
