#pragma once

#include "engine/job/JobPhase.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <optional>

// The words a job ends with when one of its parts cannot be had.
struct PartFailure {
    StopReason reason;
    QString text;

    // What the queue's verdict on a failed part `partNumber` (from 1) means, with `error` the
    // failure's own words; nothing while the part may be tried again.
    static std::optional<PartFailure> of(PartQueue::Verdict verdict, int partNumber,
                                         const QString &error);
    // The part's outcome itself ends the job.
    static PartFailure stops(StopReason reason, int partNumber, const QString &error);
};
