#include "storage/EncryptIt.h"

#include <cstdint>

namespace {

// In unsigned 32 bits: promoted to int, a sum of 40,638 or more times the multiplier would
// overflow. Only the low 16 bits are kept, so the result is the same.
quint16 nextKey(quint16 key, quint8 scrambled) {
    const std::uint32_t sum = quint16(key + scrambled);
    return quint16((sum * std::uint32_t(ScrambleMultiplier) + std::uint32_t(ScrambleAddend)) &
                   0xFFFFu);
}

} // namespace

QByteArray Encrypt(const QByteArray &text, quint16 key) {
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto c = quint8(quint8(text[i]) ^ (key >> 8));
        out[i] = char(c);
        key = nextKey(key, c);
    }
    return out;
}

QByteArray Decrypt(const QByteArray &scrambled, quint16 key) {
    QByteArray out(scrambled.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < scrambled.size(); ++i) {
        const auto c = quint8(scrambled[i]);
        out[i] = char(c ^ (key >> 8));
        key = nextKey(key, c);
    }
    return out;
}
