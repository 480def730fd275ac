#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

// Desktop notifications (org.freedesktop.Notifications) for the end of a job. A click on one
// (its default action) asks for the window. Silent without a notification server.
class EndNotifier : public QObject {
    Q_OBJECT
public:
    explicit EndNotifier(QDBusConnection session, QObject *parent = nullptr);

    void announce(const QString &summary, const QString &body);

signals:
    // The user clicked one of our notifications.
    void activated();

private slots:
    // Slots by name: QtDBus connects bus signals only through the old syntax.
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    // Our notifications the server still shows; other programs' actions are not ours.
    QSet<uint> m_shown;
};
