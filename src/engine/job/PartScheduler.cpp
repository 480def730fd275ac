// The scheduler tick that hands parts to free slots, and the completion step of a part.

#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "engine/job/TickCount.h"

#include <QScopeGuard>

namespace {

const QString NoAction = QStringLiteral("Keine Aktion");

QString restingText(const PartQueue::Rest &rest) {
    return QStringLiteral("Pfad gestört (%1), nächster Versuch in %2 s")
        .arg(rest.reason)
        .arg(rest.secondsLeft);
}

} // namespace

void DownloadEngine::ThreadTimerTimer() {
    ThreadTimer.stop();
    if (m_job.parts.partsLeft()) {
        if (!m_job.StopRequested) {
            // At most one part per tick; slot 1 first among the slots whose path is not resting.
            if (const auto assignment = m_job.parts.next({!isBusy(1), !isBusy(2)}))
                startPart(*m_slots[assignment->slot], *assignment);
        }
    } else if (!m_job.StopRequested) {
        ReadyTimer.start();
    }
    for (auto &slot : m_slots) {
        if (!slot->busy.load())
            showIdleSlot(*slot);
    }
    ThreadTimer.start();
}

void DownloadEngine::startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment) {
    const int partNumber = assignment.part + 1;
    slot.busy.store(true);
    showOverallCount();
    try {
        slot.stream = std::make_unique<PartFile>(
            partFileOf(partFolderOf(m_job.entries.outputFile), QString::number(partNumber)));
    } catch (const AppError &e) {
        // Without its file the part cannot be fetched; the job stops where it is.
        slot.busy.store(false);
        requestStop(e.message());
        throw;
    }
    m_job.parts.handOut(assignment);
    if (std::exchange(slot.showsRest, false))
        m_view.setSlotStatus(slot.number, NoAction);

    PartExpectation &expected = slot.expected;
    expected.partNumber = partNumber;
    expected.partCount = m_job.parts.partCount();
    expected.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    expected.size = m_job.size;
    expected.requested = byteRangeOf(partNumber, m_job.PartSizeMB);
    slot.partIndex = assignment.part;
    slot.startTick = double(tickCount());

    THTTPDownloader *worker =
        slot.number == 1 ? static_cast<THTTPDownloader *>(new THTTPDownloader1(*this, slot))
                         : new THTTPDownloader2(*this, slot);
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void DownloadEngine::PartFinished(DownloadSlot &slot, const PartOutcome &outcome) {
    // Progress reports wait while the overall count changes; the gate opens however this ends.
    m_job.ProgressGate.store(false);
    const auto reopenGate = qScopeGuard([this] { m_job.ProgressGate.store(true); });

    const int slotIndex = slot.number - 1;
    const int partNumber = slot.partIndex + 1;
    if (outcome.ok) {
        m_job.parts.succeeded(slotIndex);
        ++m_job.FinishedParts;
        m_view.setSlotStatus(slot.number, NoAction);
        showOverallCount();
        learnSize(outcome.size);
        return;
    }

    // A failed part never counts as finished; it waits for another attempt or a resume.
    const bool giveUp = m_job.parts.failed(
        slotIndex, {outcome.pathFault, outcome.retryAfterSeconds, outcome.cause});
    slot.showsRest = true; // whatever the line shows now, it becomes the idle text
    showIdleSlot(slot);
    if (m_job.StopRequested || (outcome.retryable && !giveUp))
        return;
    requestStop(outcome.retryable
                    ? QStringLiteral("Teil %1 konnte nach %2 Versuchen nicht geladen werden (%3)")
                          .arg(partNumber)
                          .arg(m_job.parts.failures(slot.partIndex))
                          .arg(outcome.error)
                    : QStringLiteral("Teil %1: %2").arg(partNumber).arg(outcome.error));
}

void DownloadEngine::learnSize(qint64 size) {
    if (size < 0 || m_job.size >= 0)
        return;
    m_job.size = size;
    // A plan made without a size has one part; the first answer tells how many it needs.
    if (m_job.parts.partCount() != 1 || size <= qint64(m_job.PartSizeMB) * BytesPerMB)
        return;
    try {
        m_job.parts.grow(partCountFor(size, m_job.PartSizeMB));
        WriteProjectFile(m_job.parts.firstIncomplete());
    } catch (const AppError &e) {
        requestStop(e.message());
        throw;
    }
    showOverallCount();
}

void DownloadEngine::showIdleSlot(DownloadSlot &slot) {
    const auto rest = m_job.StopRequested ? std::nullopt : m_job.parts.rest(slot.number - 1);
    if (rest) {
        m_view.setSlotStatus(slot.number, restingText(*rest));
        slot.showsRest = true;
    } else if (std::exchange(slot.showsRest, false)) {
        m_view.setSlotStatus(slot.number, NoAction);
    }
}

void DownloadEngine::clearSlotLines() {
    for (auto &slot : m_slots) {
        slot->showsRest = false;
        m_view.setSlotStatus(slot->number, NoAction);
    }
}

void DownloadEngine::showOverallCount() {
    m_view.setOverallStatus(QStringLiteral("%1 von %2 Teile fertiggestellt")
                                .arg(m_job.FinishedParts)
                                .arg(m_job.parts.partCount()));
}
