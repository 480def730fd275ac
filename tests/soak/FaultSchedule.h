#pragma once

#include "FaultInjector.h"
#include "SoakScenario.h"

#include <QList>
#include <QStringList>
#include <functional>
#include <mutex>

// The moments of a scenario's faults: a fault while the driver runs comes when the origin
// counts its part request, a fault between runs after its interruption. Each comes once; a
// fault whose moment never comes (the job ended before) is reported as left.
class FaultSchedule {
public:
    FaultSchedule(const QList<PlannedFault> &faults, FaultInjector &injector);

    // The driver that faults now strike; null between runs, when faults wait.
    void setDriver(DriverProcess *driver);
    // On the origin's threads: the job's part request `partRequest` has arrived; the origin has
    // sent `bytes` body bytes in the job.
    void partRequestArrived(int partRequest);
    void bodyBytesSent(qint64 bytes);

    struct Fired {
        FaultKind kind;
        QString what;
    };
    // The faults that came since the last call, and forgets them.
    QList<Fired> takeFired();
    // Whether the driver's end is one a fault asked for.
    bool killedDriver() const;
    bool stoppedDriver() const;
    // The faults that act after the interruption-th kill or stop.
    QList<PlannedFault> betweenRunsAfter(int interruption) const;
    // Faults that never came.
    QStringList left() const;

private:
    // Strikes the driver with the first fault not yet come whose moment `due` says has come.
    void fireFirst(const std::function<bool(const PlannedFault &)> &due);

    struct Entry {
        PlannedFault fault;
        bool fired = false;
    };
    FaultInjector &m_injector;
    mutable std::mutex m_mutex;
    QList<Entry> m_during;
    QList<Entry> m_between;
    DriverProcess *m_driver = nullptr;
    QList<Fired> m_fired;
    bool m_killed = false;
    bool m_stopped = false;
};
