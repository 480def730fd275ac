#pragma once

#include <QString>

// Reads a whole 32-bit number strictly: optional leading blanks, an optional sign, then decimal
// digits within the 32-bit range, or a hexadecimal number after "$", "x", "X", "0x" or "0X"
// with at most eight significant digits (two's complement, negated after a "-"). Nothing may
// follow. Throws AppError "'<text>' ist kein gültiger Integerwert" otherwise.
int strictToInt(const QString &text);
