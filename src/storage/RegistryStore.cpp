/*
 * Keeps the registry in memory as a lazily loaded copy of one text file. Every access goes through
 * keys(), which fills the copy once; later changes to the file by others are not seen. A change is
 * made in memory first, then the whole registry is written, and the copy taken beforehand is put
 * back if the write fails with an AppError. Lookups use folded names, so case does not matter.
 */
#include "storage/RegistryStore.h"

#include "common/AppError.h"
#include "storage/AppFolders.h"
#include "storage/FileIo.h"

#include <QFileInfo>

RegistryStore::RegistryStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString RegistryStore::defaultFilePath() {
    return userConfigFolder() + QStringLiteral("/registry.reg");
}

RegistryKeys &RegistryStore::keys() const {
    // The copy is set only after reading succeeded, so a read that throws leaves it empty and the
    // next call tries again.
    if (!m_keys) {
        if (QFileInfo::exists(m_filePath)) {
            m_keys = parseRegistry(readWholeFile(m_filePath));
        } else {
            // The starting keys exist in memory only; the file first appears with the first
            // successful change.
            m_keys.emplace();
            addRegistryKey(*m_keys, QStringLiteral("HKEY_CURRENT_USER\\Software"));
        }
    }
    return *m_keys;
}

bool RegistryStore::keyExists(const QString &key) const {
    return keys().contains(foldRegistryName(key));
}

std::optional<RegistryStore::Value> RegistryStore::value(const QString &key,
                                                         const QString &name) const {
    const RegistryKeys &all = keys();
    const auto found = all.constFind(foldRegistryName(key));
    if (found == all.cend())
        return std::nullopt;
    const auto entry = found->values.constFind(foldRegistryName(name));
    if (entry == found->values.cend())
        return std::nullopt;
    return entry->second;
}

void RegistryStore::createKey(const QString &key) {
    RegistryKeys &all = keys();
    // Taken before the key is added, since one call may add several levels and all of them must go
    // again if the write fails.
    const RegistryKeys before = all;
    if (!addRegistryKey(all, key))
        return;
    try {
        persist();
    } catch (...) {
        all = before;
        throw;
    }
}

void RegistryStore::setDword(const QString &key, const QString &name, quint32 value) {
    setValue(key, name, Value{Value::Type::Dword, value, {}});
}

void RegistryStore::setString(const QString &key, const QString &name, const QString &value) {
    setValue(key, name, Value{Value::Type::String, 0, value});
}

void RegistryStore::setValue(const QString &key, const QString &name, const Value &value) {
    const auto failed = [&name] {
        return AppError(QStringLiteral("Fehler beim Setzen der Daten für '%1'").arg(name));
    };
    // Loading has its own try block because there is nothing to roll back yet; its error is still
    // reported as a failure to set the value.
    RegistryKeys *all = nullptr;
    try {
        all = &keys();
    } catch (const AppError &) {
        throw failed();
    }
    const RegistryKeys before = *all;
    addRegistryKey(*all, key);
    RegistryKey &target = (*all)[foldRegistryName(key)];
    const QString folded = foldRegistryName(name);
    const auto existing = target.values.constFind(folded);
    // An existing value keeps its first spelling: setting "WIDTH" where "Width" is stored changes
    // the data but still writes "Width".
    const QString spelling = existing == target.values.cend() ? name : existing->first;
    target.values.insert(folded, {spelling, value});
    try {
        persist();
    } catch (const AppError &) {
        *all = before;
        throw failed();
    }
}

void RegistryStore::persist() const {
    // The folder is made here rather than checked: a failure shows up in the write below.
    makeOwnerOnlyFolder(QFileInfo(m_filePath).absolutePath());
    // Dereferences the loaded copy without a check, so keys() must have succeeded before this is
    // called.
    writeFileAtomically(m_filePath, serializeRegistry(*m_keys), PrivateFilePermissions);
}
