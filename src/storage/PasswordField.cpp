#include "storage/PasswordField.h"

#include "storage/EncryptIt.h"

QString toBase64Field(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QByteArray fromBase64Field(const QString &field) {
    const QByteArray text = field.toLatin1();
    QByteArray out;
    // Group by group, so that a damaged group cannot shift the ones after it.
    for (qsizetype at = 0; at + 4 <= text.size(); at += 4)
        out += QByteArray::fromBase64(text.mid(at, 4));
    return out;
}

QString EncodePasswordField(const QString &password) {
    return toBase64Field(Encrypt(password.toUtf8(), ScrambleKey()));
}

QString DecodePasswordField(const QString &field) {
    return QString::fromUtf8(Decrypt(fromBase64Field(field), ScrambleKey()));
}
