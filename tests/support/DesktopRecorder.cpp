/*
 * Plays the desktop services on a D-Bus connection and keeps what the program asked of them in
 * public lists. Calls arrive in handleMessage(), which picks them by interface and member, records
 * them and sends the reply; dock updates arrive as a signal in launcherUpdate(). Tests then
 * compare the lists, or ask held() and logindHeld() what is still in force. Before checking that
 * something did not happen they need sync(), as messages arrive asynchronously.
 */
#include "support/DesktopRecorder.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/RecordingView.h"

DesktopRecorder::DesktopRecorder(QDBusConnection bus, int services) : m_bus(std::move(bus)) {
    // SubPath sends calls for every path below this one here, so the request handles made up in
    // handleMessage() need no objects of their own.
    m_bus.registerVirtualObject(QStringLiteral("/org/freedesktop"), this, QDBusConnection::SubPath);
    // The notification server's name also serves the test's own calls (sync()).
    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    // The services are bits of one number: the default is 1 + 2 + 4 = 7, which leaves out Logind
    // with its 8.
    if (services & Portal)
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    if (services & Logind)
        m_bus.registerService(QStringLiteral("org.freedesktop.login1"));
    // A dock hears the signal from whoever sends it.
    if (services & Dock)
        m_bus.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                      QStringLiteral("Update"), this, SLOT(launcherUpdate(QString, QVariantMap)));
    // The name is registered in any case, so this flag decides whether Notify is answered.
    m_notifications = services & Notifications;
}

int DesktopRecorder::logindHeld() const {
    int count = 0;
    for (const LogindInhibition &i : logindInhibitions) {
        // The zero timeout makes poll() return at once. It gives 0 while a write end is open
        // somewhere, as nothing is ever written, and 1 once the last is closed, since a hang-up is
        // reported even though only POLLIN was asked for.
        pollfd fd{i.readEnd, POLLIN, 0};
        // Open as long as no end-of-file (nor hang-up) is to be read.
        count += ::poll(&fd, 1, 0) == 0 ? 1 : 0;
    }
    return count;
}

// D-Bus keeps the order of messages from one connection to one receiver, so the answer to this
// call proves that earlier ones have been handled. The call is asynchronous because a blocking one
// would keep handleMessage() from answering when both run in one thread.
bool DesktopRecorder::sync(QDBusConnection &from) {
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Test"),
        QStringLiteral("org.zelvane.Test"), QStringLiteral("Sync"));
    const QDBusPendingCall pending = from.asyncCall(call, 10000);
    return waitFor([&] { return pending.isFinished(); }) && !pending.isError();
}

DesktopRecorder::~DesktopRecorder() {
    // The read ends stay open for logindHeld() and belong to this object, so they are closed here.
    for (const LogindInhibition &i : logindInhibitions)
        ::close(i.readEnd);
    // Copies of a QDBusConnection share one connection, which can outlive this object; its paths
    // must no longer lead here.
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop"), QDBusConnection::UnregisterTree);
}

int DesktopRecorder::held() const {
    int count = 0;
    for (const Inhibition &i : inhibitions)
        count += i.closed ? 0 : 1;
    return count;
}

void DesktopRecorder::clickNotification(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The key "default" stands for a click on the notification itself. The id should be one that
    // Notify handed out.
    signal << id << QStringLiteral("default");
    m_bus.send(signal);
}

QString DesktopRecorder::introspect(const QString &) const {
    return {};
}

bool DesktopRecorder::handleMessage(const QDBusMessage &message,
                                    const QDBusConnection &connection) {
    const QString interface = message.interface();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    // The argument count is checked first, so the indexing below stays within the list.
    if (interface == QStringLiteral("org.freedesktop.portal.Inhibit") &&
        member == QStringLiteral("Inhibit") && args.size() == 3) {
        Inhibition inhibition;
        inhibition.flags = args[1].toUInt();
        // A map nested in a message arrives as a QDBusArgument, which qdbus_cast unpacks.
        inhibition.reason =
            qdbus_cast<QVariantMap>(args[2]).value(QStringLiteral("reason")).toString();
        // Closing only marks an entry and keeps it in the list, so the size plus one gives a new
        // number: the first handle ends in /1, the second in /2.
        inhibition.handle = QStringLiteral("/org/freedesktop/portal/desktop/request/zv/%1")
                                .arg(inhibitions.size() + 1);
        inhibitions << inhibition;
        connection.send(
            message.createReply(QVariant::fromValue(QDBusObjectPath(inhibition.handle))));
        return true;
    }
    if (interface == QStringLiteral("org.freedesktop.portal.Request") &&
        member == QStringLiteral("Close")) {
        // Close names no inhibition in its arguments; the path it is called on is the handle. An
        // unknown handle is answered too, without marking anything.
        for (Inhibition &i : inhibitions)
            if (i.handle == message.path())
                i.closed = true;
        connection.send(message.createReply());
        return true;
    }
    if (interface == QStringLiteral("org.zelvane.Test") && member == QStringLiteral("Sync")) {
        connection.send(message.createReply());
        return true;
    }
    if (interface == QStringLiteral("org.freedesktop.login1.Manager") &&
        member == QStringLiteral("Inhibit") && args.size() == 4) {
        int ends[2];
        // O_CLOEXEC keeps both ends out of programs started later. An inherited write end would
        // make the inhibition look held after the program had let go.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        logindInhibitions << LogindInhibition{args[0].toString(), args[2].toString(),
                                              args[3].toString(), ends[0]};
        {
            // The message takes a copy of the descriptor; ours goes at once.
            const QDBusUnixFileDescriptor lock(ends[1]);
            // The lock object holds a duplicate of its own, which goes at the end of this block.
            // Any write end left open here would hide the program's release from logindHeld().
            connection.send(message.createReply(QVariant::fromValue(lock)));
        }
        ::close(ends[1]);
        return true;
    }
    if (m_notifications && interface == QStringLiteral("org.freedesktop.Notifications") &&
        member == QStringLiteral("Notify") && args.size() == 8) {
        Notification n;
        // Ids start at 1 because the notification protocol does not allow 0 as an id.
        n.id = m_nextId++;
        n.appName = args[0].toString();
        n.summary = args[3].toString();
        n.body = args[4].toString();
        n.actions = args[5].toStringList();
        notifications << n;
        connection.send(message.createReply(QVariant::fromValue(n.id)));
        return true;
    }
    return false;
}

void DesktopRecorder::launcherUpdate(const QString &appUri, const QVariantMap &properties) {
    launcherUpdates << LauncherUpdate{appUri, properties};
}
