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

void RunnerLines::idle(int slot) {
    m_view.setSlotStatus(slot, SlotIdleText);
}

void RunnerLines::leaveRest(int slot) {
    if (std::exchange(m_showsRest[slot - 1], false))
        idle(slot);
}

void RunnerLines::showFree(int slot, const std::optional<PartQueue::Rest> &rest, bool failedNow) {
    if (failedNow)
        m_showsRest[slot - 1] = true; // whatever the line shows now, it becomes the idle text
    if (rest) {
        m_view.setSlotStatus(slot, restingText(*rest));
        m_showsRest[slot - 1] = true;
    } else {
        leaveRest(slot);
    }
}

void RunnerLines::progress(int slot, const QString &text, const std::function<void()> &shown) {
    try {
        m_view.showProgress(slot, text, shown);
    } catch (...) {
        shown();
    }
}

void RunnerLines::clear() {
    for (int slot = 1; slot <= PartQueue::SlotCount; ++slot) {
        m_showsRest[slot - 1] = false;
        idle(slot);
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
