#pragma once

#include "desktop/DesktopBuses.h"

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

class QDBusPendingCallWatcher;

// Asks the desktop not to suspend the machine, and takes the request back. First the portal's
// org.freedesktop.portal.Inhibit (flag 4: suspend; the screen may still lock), which the desktop
// of a sandboxed or a plain session offers alike; where no portal answers, logind's
// Inhibit("sleep", …, "block") on the system bus. Calls never wait: the window goes on while the
// desktop answers. Without either service it stays silent and nothing changes.
class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    explicit SleepInhibitor(DesktopBuses buses, QObject *parent = nullptr);
    // Takes the request back.
    ~SleepInhibitor() override;

    // Asks to stay awake, with a reason the desktop shows. Nothing more while already held or
    // asked for.
    void hold(const QString &reason);
    // Takes the request back; one that is still being answered is taken back when it is.
    void release();

private:
    void askPortal(const QString &reason);
    void askLogind(const QString &reason);
    void portalAnswered(QDBusPendingCallWatcher *call, const QString &reason);
    void logindAnswered(QDBusPendingCallWatcher *call);
    void dropHeld();

    DesktopBuses m_buses;
    // The caller wants the machine awake.
    bool m_wanted = false;
    // A request is on its way.
    bool m_asking = false;
    // What holds the machine awake: the portal's request object, or logind's descriptor, which
    // holds as long as it is open.
    QDBusObjectPath m_portalRequest;
    QDBusUnixFileDescriptor m_logindLock;
};
