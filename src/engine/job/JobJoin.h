#pragma once

#include "engine/job/JobCore.h"
#include "engine/job/JobStop.h"
#include "engine/job/JoinRunner.h"

// The join: the tick that waits for the last parts and their records, the join's start and what
// its end leads to (the download complete, a damaged part fetched again, or a stop).
class JobJoin {
public:
    JobJoin(JobCore &core, JobStop &stop);
    JobJoin(const JobJoin &) = delete;
    JobJoin &operator=(const JobJoin &) = delete;

    // The join's tick: starts the join once every part is in and recorded.
    void ReadyTimerTimer();
    // The window closes: a running join stops between two parts.
    void closing() { m_join.cancel(); }

private:
    void joinFinished(const JoinOutcome &outcome);
    void stopAfterFailedJoin(const QString &text);
    void partDamagedAtJoin(const JoinOutcome &outcome);

    JobCore &m_core;
    JobStop &m_stop;
    JoinRunner m_join;
};
