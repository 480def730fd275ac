#include "FaultSchedule.h"

FaultSchedule::FaultSchedule(const QList<PlannedFault> &faults, FaultInjector &injector)
    : m_injector(injector) {
    for (const auto &f : faults)
        (actsBetweenRuns(f.kind) ? m_between : m_during).append({f, false});
}

void FaultSchedule::setDriver(DriverProcess *driver) {
    std::lock_guard lock(m_mutex);
    m_driver = driver;
    m_killed = false;
    m_stopped = false;
}

void FaultSchedule::partRequestArrived(int partRequest) {
    // A moment that came while no driver ran comes with the next request.
    fireFirst([partRequest](const PlannedFault &f) {
        return !f.atServedBytes && f.atPartRequest <= partRequest;
    });
}

void FaultSchedule::bodyBytesSent(qint64 bytes) {
    fireFirst(
        [bytes](const PlannedFault &f) { return f.atServedBytes && f.atServedBytes <= bytes; });
}

void FaultSchedule::fireFirst(const std::function<bool(const PlannedFault &)> &due) {
    // Under the lock: the driver is not reaped or replaced while a fault strikes it.
    std::lock_guard lock(m_mutex);
    if (!m_driver)
        return;
    for (auto &e : m_during) {
        if (e.fired || !due(e.fault))
            continue;
        e.fired = true;
        m_fired.append({e.fault.kind, m_injector.duringRun(e.fault, *m_driver)});
        if (e.fault.kind == FaultKind::Kill)
            m_killed = true;
        else if (e.fault.kind == FaultKind::StopResume)
            m_stopped = true;
        // One fault per request: the next comes with the next one, as apart as the plan says.
        break;
    }
}

QList<FaultSchedule::Fired> FaultSchedule::takeFired() {
    std::lock_guard lock(m_mutex);
    QList<Fired> fired;
    fired.swap(m_fired);
    return fired;
}

bool FaultSchedule::killedDriver() const {
    std::lock_guard lock(m_mutex);
    return m_killed;
}

bool FaultSchedule::stoppedDriver() const {
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

QList<PlannedFault> FaultSchedule::betweenRunsAfter(int interruption) const {
    QList<PlannedFault> faults;
    for (const auto &e : m_between) {
        if (e.fault.afterInterruption == interruption)
            faults.append(e.fault);
    }
    return faults;
}

QStringList FaultSchedule::left() const {
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const auto &e : m_during) {
        if (!e.fired)
            names << nameOf(e.fault.kind);
    }
    return names;
}
