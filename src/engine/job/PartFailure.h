#pragma once

#include "engine/job/JobPhase.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <optional>

// What a failed part means: how the queue counts it, and whether it ends the job, for which
// reason and in which words.
struct PartFailure {
    StopReason reason;
    QString text;

    // How the queue counts the failed `outcome`.
    static PartQueue::Failure countedAs(const PartOutcome &outcome);
    // The job ends for part `partNumber` (from 1): its outcome says so itself, or the queue's
    // verdict gives it up. Nothing while it may be tried again.
    static std::optional<PartFailure> endsJob(const PartOutcome &outcome,
                                              PartQueue::Verdict verdict, int partNumber);
    // Part `partNumber`'s answers did not fit the resource too often; `detail` names the last.
    static PartFailure differsTooOften(int partNumber, const QString &detail);
};
