#pragma once

#include <QByteArray>
#include <QtGlobal>

// The starting key of the password scrambler, the installation's setting (ScrambleKeyFile.h): read
// once, on first use, and the same for every scramble and unscramble of this run. A stored
// password is only read back by a program with the same key.
quint16 ScrambleKey();
// The key update after each byte: key = (key + scrambled byte) * multiplier + addend, 16 bits.
inline constexpr quint16 ScrambleMultiplier = 52845;
inline constexpr quint16 ScrambleAddend = 22719;

// Keyed byte scrambler. Every output byte is the input byte XORed with the key's high byte; the
// key then moves on with the scrambled byte, in both directions, so Decrypt(Encrypt(p, k), k) == p.
QByteArray Encrypt(const QByteArray &text, quint16 key);
QByteArray Decrypt(const QByteArray &scrambled, quint16 key);
