#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Reads a whole 32-bit number strictly: optional leading blanks, an optional sign, then decimal
// digits within the 32-bit range, or a hexadecimal number after "$", "x", "X", "0x" or "0X"
// with at most eight significant digits (two's complement, negated after a "-"). Nothing may
// follow. Throws AppError "'<text>' ist kein gültiger Integerwert" otherwise.
int strictToInt(const QString &text);

// Reads a plain decimal number as this program writes one: digits only (at most 18), no blank,
// no sign, no leading zero; nullopt unless it lies in `min` to `max`.
std::optional<qint64> plainDecimalOf(const QByteArray &text, qint64 min, qint64 max);
