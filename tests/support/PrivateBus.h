#pragma once

#include "support/TempDir.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>

// A session bus of the test's own: a real dbus-daemon on a socket in a temporary folder, ended
// with the object. Nothing of the user's own session is touched.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Empty when the daemon did not start.
    QString address() const { return m_address; }
    // A new connection to the bus under its own name, closed with the bus.
    QDBusConnection connect(const QString &name);

private:
    TempDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QStringList m_connections;
};
