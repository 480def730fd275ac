#pragma once

#include "DriverRun.h"
#include "ServerFile.h"
#include "SoakScenario.h"

#include <QList>
#include <QString>

// One broken rule: the name of its check and what happened.
struct Breach {
    QString invariant;
    QString detail;
};

// What a job's runs tell about the rules a download must keep. Each check is one function named
// as its breach is printed; an empty list means the rule held.
class SoakInvariants {
public:
    SoakInvariants(const SoakScenario &scenario, const ServerFile &file);

    // Per driver run.
    // "Complete" only when the output equals one whole version of the server's file.
    QList<Breach> completeOnlyAsAWholeVersion(const DriverRun &run) const;
    // No part that was finished on disk is gone after a run, but by the join.
    QList<Breach> noFinishedPartDeleted(const DriverRun &run) const;
    // No part that was finished on disk is fetched again while the server's file is as it was.
    QList<Breach> noFinishedPartFetchedAgain(const DriverRun &run) const;
    // No phase stands still longer than the give-up (and the time limits) allow.
    QList<Breach> noStandStillBeyondGiveUp(const DriverRun &run) const;
    // A run that ended by itself names a cause that one of the faults so far can have.
    QList<Breach> endsWithATruthfulReason(const DriverRun &run,
                                          const QList<FaultKind> &faultsSoFar) const;
    // While the server's file is unchanged, a resume that no fault disturbed goes on: it
    // completes, or it has more finished parts at its end than at its start. With every part
    // whole on disk (of a told size) it joins, the server there or not.
    QList<Breach> resumeCanGoOn(const DriverRun &run) const;

    // Per job: it ended (complete, or a stop that only a new start can follow) within the
    // resumes the soak allows.
    static QList<Breach> everyJobEnds(bool ended, int quietResumes, const QString &lastStatus);

    // The kind of cause a status names, by its words: "network", "changed", "disk",
    // "project", "parts", "stop", or empty when none is known.
    static QString causeOf(const QString &status);

private:
    qint64 partBytes() const { return qint64(m_scenario.partSizeMB) * 1000000; }
    // Whether a program can know from its length alone that a part is whole: always with a
    // told size; without one, a last part shorter than the others may as well be cut.
    bool wholeByLength(const PartState &state) const;

    const SoakScenario &m_scenario;
    const ServerFile &m_file;
};
