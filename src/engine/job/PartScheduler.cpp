// The scheduler tick that hands parts to free slots, and the completion step of a part.

#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "engine/job/TickCount.h"
#include "engine/parts/PartFolder.h"

#include <QFile>

#include <QScopeGuard>

namespace {

const QString NoAction = QStringLiteral("Keine Aktion");

QString restingText(const PartQueue::Rest &rest) {
    return QStringLiteral("Netzweg gestört (%1), nächster Versuch in %2 %3")
        .arg(rest.reason)
        .arg(rest.secondsLeft)
        .arg(rest.secondsLeft == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

PartQueue::FailureKind failureKind(const PartOutcome &outcome) {
    if (outcome.pathFault)
        return PartQueue::FailureKind::Path;
    if (outcome.refused)
        return PartQueue::FailureKind::Refused;
    return PartQueue::FailureKind::Broken;
}

} // namespace

void DownloadEngine::ThreadTimerTimer() {
    ThreadTimer.stop();
    noteBytesArrived();
    if (m_phase.mayHandOut()) {
        if (m_phase.pathsDeadForGood() && (m_job.parts.partsLeft() || isBusy(1) || isBusy(2))) {
            giveUp(StopReason::PathsDead,
                   QStringLiteral("Über keinen der beiden Netzwege kam seit %1 Sekunden "
                                  "ein Byte an; mit \"Projekt laden\" geht es später weiter")
                       .arg(m_options.giveUpMs / 1000));
        } else if (m_job.parts.partsLeft()) {
            // At most one part per tick; slot 1 first among the slots that are not resting.
            if (const auto assignment = m_job.parts.next({!isBusy(1), !isBusy(2)}))
                startPart(*m_slots[assignment->slot], *assignment);
        } else {
            ReadyTimer.start();
        }
    }
    for (auto &slot : m_slots) {
        if (!slot->busy.load())
            showIdleSlot(*slot);
    }
    if (m_phase.mayHandOut())
        keepRecord(false);
    ThreadTimer.start();
}

void DownloadEngine::noteBytesArrived() {
    for (auto &slot : m_slots) {
        const qint64 seen = slot->bytesReceived.load();
        if (seen != slot->bytesNoted) {
            slot->bytesNoted = seen;
            m_phase.bytesArrived();
        }
    }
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
        giveUp(partFolderExists(partFolderOf(m_job.entries.outputFile)) ? StopReason::FileError
                                                                        : StopReason::PartsLost,
               e.message());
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
    expected.identity = m_job.identity;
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
    if (slot.abandoned.load()) {
        // The plan dropped this part while it was in transfer.
        m_job.parts.failed(slotIndex, {});
        m_view.setSlotStatus(slot.number, NoAction);
        return;
    }
    if (outcome.ok) {
        // Two answers may have been in flight before the first one told the resource's identity.
        if (const auto change = m_job.identity.changeIn(outcome.identity)) {
            m_job.parts.failed(slotIndex, {});
            m_view.setSlotStatus(slot.number, NoAction);
            giveUp(StopReason::ResourceChanged,
                   QStringLiteral("Teil %1: %2").arg(partNumber).arg(*change));
            return;
        }
        m_job.parts.succeeded(slotIndex);
        ++m_job.FinishedParts;
        m_view.setSlotStatus(slot.number, NoAction);
        learnIdentity(outcome.identity);
        if (outcome.wholeResource && m_job.parts.partCount() > 1)
            takeWholeResource(slot);
        else
            learnSize(outcome.size);
        showOverallCount();
        if (m_phase.mayHandOut())
            keepRecord(false);
        return;
    }

    // A failed part never counts as finished; it waits for another attempt or a resume.
    const PartQueue::Verdict verdict = m_job.parts.failed(
        slotIndex, {failureKind(outcome), outcome.retryAfterSeconds, outcome.cause});
    slot.showsRest = true; // whatever the line shows now, it becomes the idle text
    showIdleSlot(slot);
    if (outcome.stopReason) {
        giveUp(*outcome.stopReason,
               QStringLiteral("Teil %1: %2").arg(partNumber).arg(outcome.error));
        return;
    }
    switch (verdict) {
    case PartQueue::Verdict::TryAgain:
    case PartQueue::Verdict::DiffersTooOften: // not reported as such before the fresh look
        return;
    case PartQueue::Verdict::BrokenTooOften:
        giveUp(StopReason::BodiesBroken,
               QStringLiteral("Teil %1 brach %2-mal mitten in der Übertragung ab (%3)")
                   .arg(partNumber)
                   .arg(PartQueue::MaxBrokenBodies)
                   .arg(outcome.error));
        return;
    case PartQueue::Verdict::RefusedEverywhere:
        giveUp(StopReason::ResourceRefused,
               QStringLiteral("Teil %1 wurde über beide Netzwege abgelehnt (%2)")
                   .arg(partNumber)
                   .arg(outcome.error));
        return;
    }
}

void DownloadEngine::learnIdentity(const ResourceIdentity &seen) {
    const ResourceIdentity before = m_job.identity;
    m_job.identity.fillFrom(seen);
    if (m_job.identity == before)
        return;
    // What the answers tell of the resource must outlive the program: a resume checks its
    // answers against it.
    try {
        writeJobRecord();
    } catch (const AppError &e) {
        giveUp(StopReason::FileError, e.message());
        throw;
    }
}

void DownloadEngine::takeWholeResource(DownloadSlot &slot) {
    // The server sends the whole file to every part request: the part that just arrived holds
    // it, so the plan becomes that one part and every other part is dropped.
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    for (auto &other : m_slots) {
        if (other.get() != &slot && other->busy.load())
            other->abandoned.store(true);
    }
    const QString arrived = partFileOf(partFolder, QString::number(slot.partIndex + 1));
    const QString first = partFileOf(partFolder, QStringLiteral("1"));
    if (arrived != first) {
        QFile::remove(first);
        if (!QFile::rename(arrived, first)) {
            giveUp(StopReason::FileError,
                   QStringLiteral("Die Teildatei %1 kann nicht in %2 umbenannt werden")
                       .arg(arrived, first));
            return;
        }
    }
    for (int number = 2; number <= m_job.parts.partCount(); ++number)
        QFile::remove(partFileOf(partFolder, QString::number(number)));
    m_job.parts.collapseToOne();
    m_job.FinishedParts = 1;
    try {
        WriteProjectFile(m_job.parts.firstIncomplete());
        writeJobRecord();
    } catch (const AppError &e) {
        giveUp(StopReason::FileError, e.message());
        throw;
    }
    m_wholeResourceSlot = slot.number;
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
        giveUp(StopReason::FileError, e.message());
        throw;
    }
    showOverallCount();
}

void DownloadEngine::showIdleSlot(DownloadSlot &slot) {
    const auto rest = m_phase.mayHandOut() ? m_job.parts.rest(slot.number - 1) : std::nullopt;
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
    if (m_wholeResourceSlot > 0) {
        m_view.setOverallStatus(
            QStringLiteral("Der Server liefert keine Teilbereiche: die Datei kommt in einem Stück "
                           "über Downloadthread %1")
                .arg(m_wholeResourceSlot));
        return;
    }
    m_view.setOverallStatus(QStringLiteral("%1 von %2 Teile fertiggestellt")
                                .arg(m_job.FinishedParts)
                                .arg(m_job.parts.partCount()));
}
