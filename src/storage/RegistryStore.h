#pragma once

#include "storage/RegistryText.h"

#include <QString>

#include <optional>

// The per-user registry of this platform: keys with full paths such as
// "HKEY_CURRENT_USER\Software\Kestrove\Zelvane", each holding typed values. A key exists in its
// own right, empty or not. Everything lives in one text file that is read on first use and
// replaced atomically on every change; a change that cannot be written is taken back.
class RegistryStore {
public:
    using Value = RegistryValue;

    explicit RegistryStore(QString filePath);
    // "registry.reg" in the per-user folder (userConfigFolder()).
    static QString defaultFilePath();
    const QString &filePath() const { return m_filePath; }

    // These read the file on first use; a file that exists but cannot be read throws AppError.
    // A store without a file holds the keys of a new user: HKEY_CURRENT_USER and its Software.
    bool keyExists(const QString &key) const;
    std::optional<Value> value(const QString &key, const QString &name) const;

    // Creates the key and any missing key above it and writes the file when something was new.
    // Throws AppError "Datei "<path>" kann nicht erstellt werden. <text>" when it cannot be
    // written; the key is then not created.
    void createKey(const QString &key);

    // Set a value (creating its key if needed) and write the file. On failure nothing changes and
    // AppError "Fehler beim Setzen der Daten für '<name>'" is thrown.
    void setDword(const QString &key, const QString &name, quint32 value);
    void setString(const QString &key, const QString &name, const QString &value);

private:
    RegistryKeys &keys() const;
    void setValue(const QString &key, const QString &name, const Value &value);
    void persist() const;

    QString m_filePath;
    mutable std::optional<RegistryKeys> m_keys;
};
