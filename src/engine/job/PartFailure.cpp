/*
 * Turns a part's failure into the stop reason and the German text the job ends with. The text
 * names the part by its number from 1, so callers holding an index add one first.
 */
#include "engine/job/PartFailure.h"

PartFailure PartFailure::stops(StopReason reason, int partNumber, const QString &error) {
    // The error goes in last, so a "%1" inside it stays as it is: part 3 with error "x" gives
    // "Teil 3: x".
    return {reason, QStringLiteral("Teil %1: %2").arg(partNumber).arg(error)};
}

std::optional<PartFailure> PartFailure::of(PartQueue::Verdict verdict, int partNumber,
                                           const QString &error) {
    switch (verdict) {
    case PartQueue::Verdict::TryAgain:
        return std::nullopt;
    case PartQueue::Verdict::DiffersTooOften:
        // The count shown is the queue's limit, not a tally kept here.
        return PartFailure{StopReason::AnswersDiffer,
                           QStringLiteral("Teil %1: %2 Antworten des Servers passten nicht zur "
                                          "Datei (%3); mit \"Projekt laden\" geht es später "
                                          "weiter")
                               .arg(partNumber)
                               .arg(PartQueue::MaxDifferingAnswers)
                               .arg(error)};
    case PartQueue::Verdict::BrokenTooOften:
        return PartFailure{StopReason::BodiesBroken,
                           QStringLiteral("Teil %1 brach %2-mal mitten in der Übertragung ab (%3)")
                               .arg(partNumber)
                               .arg(PartQueue::MaxBrokenBodies)
                               .arg(error)};
    case PartQueue::Verdict::RefusedEverywhere:
        return PartFailure{StopReason::ResourceRefused,
                           QStringLiteral("Teil %1 wurde über beide Netzwege abgelehnt (%2)")
                               .arg(partNumber)
                               .arg(error)};
    }
    // The switch has no default; a value outside its cases ends here and does not stop the job.
    return std::nullopt;
}
