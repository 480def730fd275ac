/*
 * Turns the state of the slots and of the plan into the texts of the window's lines. A slot's
 * `showsRest` mark links the calls: showing a rest sets it, and leaving the rest clears it, so the
 * idle text replaces a rest notice once and does not overwrite other text.
 */
#include "engine/job/RunnerLines.h"

#include <utility>

namespace {

const QString SlotIdleText = QStringLiteral("Keine Aktion");

QString restingText(const PartQueue::Rest &rest) {
    return QStringLiteral("Netzweg gestört (%1), nächster Versuch in %2 %3")
        .arg(rest.reason)
        .arg(rest.secondsLeft)
        .arg(rest.secondsLeft == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

} // namespace

void RunnerLines::idle(const DownloadSlot &slot) {
    m_view.setSlotStatus(slot.number, SlotIdleText);
}

// Reads and clears the mark in one step; a second call in a row writes nothing.
void RunnerLines::leaveRest(DownloadSlot &slot) {
    if (std::exchange(slot.showsRest, false))
        idle(slot);
}

void RunnerLines::showFree(DownloadSlot &slot, const std::optional<PartQueue::Rest> &rest) {
    if (rest) {
        // Written anew at each call, so the seconds shown are those of the latest `rest`.
        m_view.setSlotStatus(slot.number, restingText(*rest));
        slot.showsRest = true;
    } else {
        leaveRest(slot);
    }
}

void RunnerLines::progress(int slot, const QString &text) {
    try {
        m_view.setSlotStatus(slot, text);
    } catch (...) {
        // A status line that cannot take the text loses one report, nothing more.
    }
}

void RunnerLines::overall(int finishedParts, int partCount, int carrier) {
    // A carrier takes precedence: both part counts are then ignored.
    if (carrier > 0) {
        m_view.setOverallStatus(
            QStringLiteral("Der Server liefert keine Teilbereiche: die Datei kommt in einem Stück "
                           "über Downloadthread %1")
                .arg(carrier));
        return;
    }
    m_view.setOverallStatus(
        QStringLiteral("%1 von %2 Teile fertiggestellt").arg(finishedParts).arg(partCount));
}
