#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>

// Stands in for the desktop on a private bus: the portal's Inhibit (with its request objects),
// a notification server, a dock that listens for launcher-entry updates, and logind's Inhibit.
// It records what the program asks of each and answers as the real ones do.
class DesktopRecorder : public QDBusVirtualObject {
    Q_OBJECT
public:
    struct Inhibition {
        uint flags = 0;
        QString reason;
        QString handle;
        bool closed = false;
    };
    struct Notification {
        uint id = 0;
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
    };
    struct LauncherUpdate {
        QString appUri;
        QVariantMap properties;
    };
    struct LogindInhibition {
        QString what;
        QString why;
        QString mode;
        // Our end of the pipe whose other end logind hands out: it reads end-of-file once the
        // program has closed every copy.
        int readEnd = -1;
    };
    // Which services it offers.
    enum Service { Portal = 1, Notifications = 2, Dock = 4, Logind = 8 };

    // Serves on `bus`, which it takes over for the names of the services it offers.
    explicit DesktopRecorder(QDBusConnection bus, int services = Portal | Notifications | Dock);
    ~DesktopRecorder() override;

    QList<Inhibition> inhibitions;
    QList<LogindInhibition> logindInhibitions;
    // Logind inhibitions whose descriptor the program still holds open.
    int logindHeld() const;
    QList<Notification> notifications;
    QList<LauncherUpdate> launcherUpdates;

    // Inhibitions taken and not closed.
    int held() const;
    // Everything `from` sent before has been handled here: for checking that nothing came.
    bool sync(QDBusConnection &from);
    // The user clicks a notification.
    void clickNotification(uint id);

    QString introspect(const QString &path) const override;
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private slots:
    void launcherUpdate(const QString &appUri, const QVariantMap &properties);

private:
    QDBusConnection m_bus;
    bool m_notifications = false;
    uint m_nextId = 1;
};
