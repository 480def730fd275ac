#pragma once

#include <QDBusConnection>

// The two buses the desktop pieces talk over: the user's session bus (portal, notifications,
// launcher) and the system bus (logind, when no portal answers). Either may be unconnected; the
// pieces then stay silent.
struct DesktopBuses {
    QDBusConnection session;
    QDBusConnection system;

    // The user's own buses.
    static DesktopBuses user();
    // Two unconnected buses: nothing is asked, nothing is announced.
    static DesktopBuses none();
};
