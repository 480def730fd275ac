/*
 * Broadcasts the progress as a D-Bus signal and remembers the last state, so that repeated calls
 * stay quiet while nothing visible changes.
 */
#include "desktop/LauncherProgress.h"

#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>
#include <cmath>

LauncherProgress::LauncherProgress(QDBusConnection session) : m_bus(std::move(session)) {}

void LauncherProgress::show(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Compared with the last recorded value, not the last one passed in, so small steps add up:
    // after 0.5000, 0.5004 is dropped and 0.5012 goes out.
    if (m_visible && std::abs(fraction - m_fraction) < 0.001)
        return;
    send(fraction, true);
}

void LauncherProgress::clear() {
    if (m_visible)
        send(0, false);
}

void LauncherProgress::send(double fraction, bool visible) {
    m_visible = visible;
    m_fraction = fraction;
    if (!m_bus.isConnected())
        return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/org/zelvane/Zelvane/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://org.zelvane.Zelvane.desktop")
           << QVariantMap{{QStringLiteral("progress"), fraction},
                          {QStringLiteral("progress-visible"), visible}};
    m_bus.send(update);
}
