#pragma once

#include "SoakRun.h"

#include <QMap>
#include <QString>

// The tally of a soak: runs, faults by kind, breaches by rule with their seeds, as Markdown.
class SoakSummary {
public:
    void add(quint64 seed, const SoakRun::Outcome &outcome);
    int breachingRuns() const { return m_breachingRuns; }
    QString markdown(double minutes) const;

private:
    int m_runs = 0;
    int m_driverRuns = 0;
    int m_completed = 0;
    int m_breachingRuns = 0;
    QMap<FaultKind, int> m_faults;
    QMap<QString, QList<quint64>> m_breaches; // by rule, the seeds that broke it
    QMap<QString, int> m_notes;
};
