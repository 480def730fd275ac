/*
 * Starts a dbus-daemon from a configuration written into a temporary folder and opens named
 * connections to it. The constructor waits for the address that connect() needs, and the
 * destructor closes the connections before it ends the daemon.
 */
#include "support/PrivateBus.h"

PrivateBus::PrivateBus() {
    m_dir.write(QStringLiteral("bus.conf"),
                QStringLiteral(
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                    "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <type>session</type>\n"
                    "  <listen>unix:dir=%1</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                    "    <allow eavesdrop=\"true\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n")
                    .arg(m_dir.path())
                    .toUtf8());
    // Without --nofork the daemon could leave the process that QProcess knows, and kill() would
    // miss it. The address goes to descriptor 1, standard output, where it is read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + m_dir.file(QStringLiteral("bus.conf")),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // The daemon prints its address once it listens.
    while (m_daemon.waitForReadyRead(10000)) {
        // Output may come in pieces, so the loop waits for a whole line. If the daemon ends or
        // stays silent for 10 seconds, the address remains empty.
        if (m_daemon.canReadLine()) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
            break;
        }
    }
}

PrivateBus::~PrivateBus() {
    // Qt keeps connections in a list of its own under their names, so they stay until they are
    // disconnected by name.
    for (const QString &name : std::as_const(m_connections))
        QDBusConnection::disconnectFromBus(name);
    m_daemon.kill();
    m_daemon.waitForFinished(10000);
}

QDBusConnection PrivateBus::connect(const QString &name) {
    // Each name should be used once: for a name already in use, Qt returns the existing
    // connection.
    m_connections << name;
    return QDBusConnection::connectToBus(m_address, name);
}
