#pragma once

#include "desktop/DesktopBuses.h"

#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

// Asks the desktop not to suspend the machine, and takes the request back. First the portal's
// org.freedesktop.portal.Inhibit (flag 4: suspend; the screen may still lock), which the desktop
// of a sandboxed or a plain session offers alike; where no portal answers, logind's
// Inhibit("sleep", …, "block") on the system bus. Calls never wait: the window goes on while the
// desktop answers. At most one call is on its way at a time, and when neither service holds the
// machine awake (none there, or both refuse) nobody is asked again for the same job before a
// minute has passed: a desktop that cannot answer is not asked at every tick. Without either
// service nothing changes for the download.
class SleepInhibitor : public QObject {
    Q_OBJECT
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t RetryAfterMs = 60 * 1000;

    SleepInhibitor(DesktopBuses buses, Clock clock, QObject *parent = nullptr);
    // Takes the request back.
    ~SleepInhibitor() override;

    // Asks to stay awake, with a reason the desktop shows. Nothing more while already held or
    // asked for, nor within a minute of the last time that no service held it.
    void hold(const QString &reason);
    // Takes the request back; one that is still being answered is taken back when it is.
    void release();
    // The job ended: the request goes, and the next job asks at its first byte.
    void endJob();

private:
    void askPortal(const QString &reason);
    void askLogind(const QString &reason);
    void portalAnswered(QDBusPendingCallWatcher *call, const QString &reason, int job);
    void logindAnswered(QDBusPendingCallWatcher *call, int job);
    void dropHeld();
    // Neither service holds the machine awake for job `job`: not asked again for a minute, if it
    // is still the job under way. A refusal that comes after its job ended does not hold back
    // the next job's first ask.
    void refused(int job);

    DesktopBuses m_buses;
    Clock m_clock;
    // The caller wants the machine awake.
    bool m_wanted = false;
    // A request is on its way.
    bool m_asking = false;
    // What holds the machine awake: the portal's request object, or logind's descriptor, which
    // holds as long as it is open.
    QDBusObjectPath m_portalRequest;
    QDBusUnixFileDescriptor m_logindLock;
    // When the desktop last held nothing for this job.
    std::optional<std::int64_t> m_refusedAtMs;
    // Counts the jobs: an answer belongs to the job that asked.
    int m_job = 0;
};
