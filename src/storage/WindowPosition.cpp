#include "storage/WindowPosition.h"

#include "storage/RegistryStore.h"

namespace {

QString subKey(const QString &key, const char *name) {
    return key + QLatin1Char('\\') + QLatin1String(name);
}

// A DWORD of at most 4 bytes; a string value is of the wrong type and longer, so it fails.
std::optional<int> readEdge(const RegistryStore &store, const QString &key, const char *name) {
    const auto value = store.value(key, QLatin1String(name));
    if (!value || value->type != RegistryStore::Value::Type::Dword)
        return std::nullopt;
    return static_cast<qint32>(value->dword);
}

} // namespace

QString openWindowPositionKey(RegistryStore &store) {
    QString current = QLatin1String(UserRootKeyName);
    for (const char *name : {SoftwareKeyName, MakerKeyName}) {
        try {
            if (store.keyExists(subKey(current, name)))
                current = subKey(current, name);
        } catch (...) {
            // an unreadable store: the step fails and the key before it stays current
        }
    }
    try {
        store.createKey(subKey(current, ProductKeyName));
        current = subKey(current, ProductKeyName);
    } catch (...) {
        // the values then go where the earlier steps led
    }
    return current;
}

StoredWindowPosition restoreWindowPosition(RegistryStore &store) {
    StoredWindowPosition position;
    try {
        const QString key = openWindowPositionKey(store);
        position.left = readEdge(store, key, PosLeftValueName);
        if (position.left)
            position.top = readEdge(store, key, PosTopValueName);
    } catch (...) {
        // A window that opens at its default place is no reason for a message.
    }
    return position;
}

void saveWindowPosition(RegistryStore &store, int left, int top) {
    const QString key = openWindowPositionKey(store);
    store.setDword(key, QLatin1String(PosLeftValueName), static_cast<quint32>(left));
    store.setDword(key, QLatin1String(PosTopValueName), static_cast<quint32>(top));
}
