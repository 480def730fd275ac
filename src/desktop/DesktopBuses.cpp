#include "desktop/DesktopBuses.h"

DesktopBuses DesktopBuses::user() {
    return {QDBusConnection::sessionBus(), QDBusConnection::systemBus()};
}

DesktopBuses DesktopBuses::none() {
    // A connection that was never made: every call on it fails at once, without a message.
    return {QDBusConnection(QStringLiteral("zelvane-no-session-bus")),
            QDBusConnection(QStringLiteral("zelvane-no-system-bus"))};
}
