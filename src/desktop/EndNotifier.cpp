/*
 * Posts desktop notifications over the session bus and turns a click on one of them into a Qt
 * signal. announce() does not wait for the server; the id in its answer goes into m_shown, and the
 * slots for the two bus signals keep that set current and match incoming ids against it.
 */
#include "desktop/EndNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
constexpr int AnswerTimeoutMs = 10000;

} // namespace

EndNotifier::EndNotifier(QDBusConnection session, QObject *parent)
    : QObject(parent), m_bus(std::move(session)) {
    // Without a bus there is nothing to subscribe to; announce() makes the same test, so the
    // object stays usable but silent.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(actionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(notificationClosed(uint, uint)));
}

void EndNotifier::announce(const QString &summary, const QString &body) {
    if (!m_bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // Serves as icon name and as desktop-entry hint. The zero before it replaces no earlier
    // notification, and the closing -1 leaves the display time to the server.
    const QString appId = QStringLiteral("org.zelvane.Zelvane");
    // "default" is the click on the notification itself; its label is shown by servers that
    // list actions as buttons.
    call << QStringLiteral("Zelvane") << uint(0) << appId << summary << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Anzeigen")}
         << QVariantMap{{QStringLiteral("desktop-entry"), appId}} << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, AnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        // A failed call brings no id, so nothing is remembered for it.
        if (!reply.isError())
            m_shown.insert(reply.value());
    });
}

void EndNotifier::actionInvoked(uint id, const QString &action) {
    if (m_shown.contains(id) && action == QStringLiteral("default"))
        emit activated();
}

void EndNotifier::notificationClosed(uint id, uint) {
    m_shown.remove(id);
}
