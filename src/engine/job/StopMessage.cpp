#include "engine/job/StopMessage.h"

namespace {

const QString Prefix = QStringLiteral("Downloads abgebrochen");
const QString Restart = QStringLiteral("Bitte den Download neu starten.");
const QString Resume = QStringLiteral("Später weiter mit \"Projekt laden\".");

struct CauseAndStep {
    QString cause;
    // What to do when a project file is left; without one, only a new start helps.
    QString resumeStep;
};

// Cause and step are short: together with the prefix they must fit the status line of a window
// at its own size (the whole story is in the details).
CauseAndStep causeOf(StopReason reason) {
    switch (reason) {
    case StopReason::User:
        break;
    case StopReason::PathsDead:
        return {QStringLiteral("Kein Netzweg liefert mehr Daten"), Resume};
    case StopReason::AnswersUnreadable:
        return {QStringLiteral("Die Antworten des Servers sind nicht lesbar"), Resume};
    case StopReason::BodiesBroken:
        return {QStringLiteral("Ein Teil bricht immer wieder ab"), Resume};
    case StopReason::ResourceRefused:
        return {QStringLiteral("Der Server verweigert einen Teil"), Resume};
    case StopReason::AnswersDiffer:
        return {QStringLiteral("Die Antworten des Servers passen nicht zur Datei"), Resume};
    case StopReason::FileError:
        return {QStringLiteral("Schreiben fehlgeschlagen"),
                QStringLiteral("Platz und Rechte prüfen, dann \"Projekt laden\".")};
    case StopReason::JoinFailed:
        return {QStringLiteral("Das Zusammenfügen ist fehlgeschlagen"),
                QStringLiteral("Ursache beheben, dann \"Projekt laden\".")};
    case StopReason::PartsLost:
        return {QStringLiteral("Der Teileordner oder fertige Teile fehlen"), Restart};
    case StopReason::ResourceChanged:
        return {QStringLiteral("Die Datei auf dem Server hat sich geändert"), Restart};
    case StopReason::RangesRefused:
        return {QStringLiteral("Der Server liefert die Teile nicht wie angefragt"), Restart};
    case StopReason::NoPlan:
        return {QStringLiteral("Der Download kam nicht in Gang"), Restart};
    }
    return {};
}

} // namespace

StopMessage stopMessage(std::optional<StopReason> reason, const QString &detail,
                        JobPhase::StopEnd end, bool hadPlan, bool wholeResource) {
    StopMessage message;
    message.details = detail;
    // Set before the early return below, so the user's own stop carries this notice as well, in
    // place of `detail`.
    if (wholeResource && end.resumable)
        message.details = QStringLiteral("Der Server liefert keine Teilbereiche: \"Projekt "
                                         "laden\" lädt die Datei von vorn.");
    if (!reason || *reason == StopReason::User) {
        message.line = Prefix;
        return message;
    }
    const CauseAndStep what = causeOf(*reason);
    message.cause = what.cause;
    message.line = Prefix + QStringLiteral(": ") + what.cause + QStringLiteral(".");
    // For a file error with a project file left, the line ends in "Platz und Rechte prüfen, dann
    // "Projekt laden"."; with a plan but no project file it ends in the restart sentence; with
    // neither it stops after the cause.
    if (end.resumable)
        message.line += QLatin1Char(' ') + what.resumeStep;
    else if (hadPlan)
        message.line += QLatin1Char(' ') + Restart;
    // Puts the stop's own text back in front of the notice that replaced it above. An empty
    // `detail` is skipped, or the details would begin with a space.
    if (wholeResource && end.resumable && !detail.isEmpty())
        message.details = detail + QLatin1Char(' ') + message.details;
    return message;
}
