#pragma once

#include <QByteArray>
#include <QtGlobal>

static_assert(ZELVANE_SCRAMBLE_KEY >= 0 && ZELVANE_SCRAMBLE_KEY <= 65535,
              "ZELVANE_SCRAMBLE_KEY must be a 16-bit value");

// The starting key of the password scrambler, chosen per installation at build time. A stored
// password is only read back by a build with the same key.
inline constexpr quint16 ScrambleKey = ZELVANE_SCRAMBLE_KEY;
// The key update after each byte: key = (key + scrambled byte) * multiplier + addend, 16 bits.
inline constexpr quint16 ScrambleMultiplier = 52845;
inline constexpr quint16 ScrambleAddend = 22719;

// Keyed byte scrambler. Every output byte is the input byte XORed with the key's high byte; the
// key then moves on with the scrambled byte, in both directions, so Decrypt(Encrypt(p, k), k) == p.
QByteArray Encrypt(const QByteArray &text, quint16 key);
QByteArray Decrypt(const QByteArray &scrambled, quint16 key);
