/*
 * Translates what went wrong with one part into the two forms needed: the kind of failure the
 * queue counts, and, given the queue's verdict, the reason and text that end the job. An empty
 * result from endsJob means the part is simply tried again.
 */
#include "engine/job/PartFailure.h"

namespace {

// The order decides when several flags are set: an answer that differs and also has a path fault
// counts as Differs. Broken is what remains when no flag is set.
PartQueue::FailureKind failureKind(const PartOutcome &outcome) {
    if (outcome.differs)
        return PartQueue::FailureKind::Differs;
    if (outcome.pathFault)
        return PartQueue::FailureKind::Path;
    if (outcome.refused)
        return PartQueue::FailureKind::Refused;
    return PartQueue::FailureKind::Broken;
}

} // namespace

PartQueue::Failure PartFailure::countedAs(const PartOutcome &outcome) {
    return {failureKind(outcome), outcome.retryAfterSeconds, outcome.cause};
}

PartFailure PartFailure::differsTooOften(int partNumber, const QString &detail) {
    // The server's detail goes in last, since a later arg() would also replace a place marker
    // inside it.
    return {StopReason::AnswersDiffer,
            QStringLiteral("Teil %1: %2 Antworten des Servers passten nicht zur Datei (%3); mit "
                           "\"Projekt laden\" geht es später weiter")
                .arg(partNumber)
                .arg(PartQueue::MaxDifferingAnswers)
                .arg(detail)};
}

std::optional<PartFailure> PartFailure::endsJob(const PartOutcome &outcome,
                                                PartQueue::Verdict verdict, int partNumber) {
    // A reason set by the outcome itself wins over the verdict, even over TryAgain.
    if (outcome.stopReason)
        return PartFailure{*outcome.stopReason,
                           QStringLiteral("Teil %1: %2").arg(partNumber).arg(outcome.error)};
    switch (verdict) {
    case PartQueue::Verdict::TryAgain:
        return std::nullopt;
    case PartQueue::Verdict::DiffersTooOften:
        return differsTooOften(partNumber, outcome.differsDetail);
    case PartQueue::Verdict::BrokenTooOften:
        return PartFailure{StopReason::BodiesBroken,
                           QStringLiteral("Teil %1 brach %2-mal mitten in der Übertragung ab (%3)")
                               .arg(partNumber)
                               .arg(PartQueue::MaxBrokenBodies)
                               .arg(outcome.error)};
    case PartQueue::Verdict::RefusedEverywhere:
        return PartFailure{StopReason::ResourceRefused,
                           QStringLiteral("Teil %1 wurde über beide Netzwege abgelehnt (%2)")
                               .arg(partNumber)
                               .arg(outcome.error)};
    }
    return std::nullopt;
}
