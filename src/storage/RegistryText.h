#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QtGlobal>

#include <utility>

// A typed registry value: a 32-bit DWORD or a string.
struct RegistryValue {
    enum class Type { Dword, String } type = Type::Dword;
    quint32 dword = 0;
    QString string;
};

// One key with its values. Names compare without regard to case, as the registry does; the
// spelling of the first writer is kept.
struct RegistryKey {
    QString path;
    QMap<QString, std::pair<QString, RegistryValue>> values; // folded name -> (name, value)
};

using RegistryKeys = QMap<QString, RegistryKey>; // folded full path -> key

QString foldRegistryName(const QString &name);

// Adds the key and every missing key above it; an existing key stays as it is. Returns whether
// anything was added.
bool addRegistryKey(RegistryKeys &keys, const QString &path);

// The store's file text, in the style of a .reg export: a header line, then per key a
// "[full path]" line followed by its values as "name"=dword:xxxxxxxx or "name"="text".
QByteArray serializeRegistry(const RegistryKeys &keys);
// Reads that text back. Lines it does not understand are skipped, so a hand-edited file never
// stops the program; a key line brings its parent keys with it, as an import does. A key whose
// full path is longer than 255 characters, the registry's limit, is skipped with its values.
RegistryKeys parseRegistry(const QByteArray &text);
