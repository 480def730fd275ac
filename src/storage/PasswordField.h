#pragma once

#include <QByteArray>
#include <QString>

// The password line of the project file and the last-job file: the password's UTF-8 bytes,
// scrambled with ScrambleKey, as Base64 text. The field never holds NUL, CR or LF.
QString EncodePasswordField(const QString &password);
// Never fails: a damaged field, or one written under another key, gives another password.
QString DecodePasswordField(const QString &field);

// Standard Base64 with "=" padding and no line breaks.
QString toBase64Field(const QByteArray &bytes);
// Decodes group by group of 4 characters; a last group of fewer than 4 is dropped. A group
// whose third character is "=" gives 1 byte, one whose fourth is "=" gives 2. Characters
// outside the alphabet are skipped within their group; no error is reported.
QByteArray fromBase64Field(const QString &field);
