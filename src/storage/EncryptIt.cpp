#include "storage/EncryptIt.h"

namespace {

quint16 nextKey(quint16 key, quint8 scrambled) {
    return quint16((quint16(key + scrambled) * ScrambleMultiplier + ScrambleAddend) & 0xFFFFu);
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
