// The scheduler tick that hands parts to free slots, and the completion step of a part.

#include "engine/DownloadEngine.h"

#include "common/AppError.h"
#include "engine/TickCount.h"

#include <algorithm>

namespace {
// A part that fails this often stops the job: the server or the path is not going to deliver it.
constexpr int MaxAttemptsPerPart = 3;
const QString NoAction = QStringLiteral("Keine Aktion");
} // namespace

void DownloadEngine::ThreadTimerTimer() {
    ThreadTimer.stop();
    const bool partsLeft = m_job.NextPart != m_job.PartCount || !m_job.retryParts.empty();
    if (partsLeft) {
        if (!m_job.StopRequested) {
            // Slot 1 first; at most one part per tick.
            const auto free = std::find_if(m_slots.begin(), m_slots.end(),
                                           [](const auto &slot) { return !slot->busy.load(); });
            if (free != m_slots.end())
                startPart(**free);
        }
    } else if (!m_job.StopRequested) {
        ReadyTimer.start();
    }
    ThreadTimer.start();
}

void DownloadEngine::startPart(DownloadSlot &slot) {
    // A part that failed goes out again before any new one.
    const bool retry = !m_job.retryParts.empty();
    const int index = retry ? m_job.retryParts.front() : m_job.NextPart;
    const QString name = m_job.PartList.at(index);

    slot.busy.store(true);
    showOverallCount();
    try {
        slot.stream =
            std::make_unique<PartFile>(partFileOf(partFolderOf(m_view.entries().outputFile), name));
    } catch (const AppError &e) {
        // Without its file the part cannot be fetched; the job stops where it is.
        slot.busy.store(false);
        requestStop(e.message());
        throw;
    }
    slot.range = byteRangeOf(name.toInt(), m_job.PartSizeMB);
    slot.partIndex = index;
    if (retry)
        m_job.retryParts.pop_front();
    else
        ++m_job.NextPart;
    slot.startTick = double(tickCount());

    const qint64 partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    THTTPDownloader *worker =
        slot.number == 1 ? static_cast<THTTPDownloader *>(
                               new THTTPDownloader1(*this, slot, m_job.PartCount, partBytes))
                         : new THTTPDownloader2(*this, slot, m_job.PartCount, partBytes);
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void DownloadEngine::PartFinished(DownloadSlot &slot, const PartOutcome &outcome) {
    m_job.ProgressGate.store(false);
    const int partNumber = slot.partIndex + 1;
    if (outcome.ok) {
        ++m_job.FinishedParts;
        m_job.failedAttempts.erase(slot.partIndex);
        showOverallCount();
        m_view.setSlotStatus(slot.number, NoAction);
    } else {
        // A failed part never counts as finished; it stays pending for a later attempt or resume.
        m_job.retryParts.push_back(slot.partIndex);
        const int attempts = ++m_job.failedAttempts[slot.partIndex];
        if (outcome.retryable && attempts < MaxAttemptsPerPart) {
            m_view.setSlotStatus(slot.number,
                                 QStringLiteral("Teil %1 fehlgeschlagen (%2), wird erneut geladen")
                                     .arg(partNumber)
                                     .arg(outcome.error));
        } else {
            m_view.setSlotStatus(
                slot.number,
                QStringLiteral("Teil %1 fehlgeschlagen: %2").arg(partNumber).arg(outcome.error));
            const QString reason =
                outcome.retryable
                    ? QStringLiteral("Teil %1 konnte nach %2 Versuchen nicht geladen werden (%3)")
                          .arg(partNumber)
                          .arg(attempts)
                          .arg(outcome.error)
                    : QStringLiteral("Teil %1: %2").arg(partNumber).arg(outcome.error);
            if (!m_job.StopRequested)
                requestStop(reason);
        }
    }
    m_job.ProgressGate.store(true);
}

void DownloadEngine::showOverallCount() {
    m_view.setOverallStatus(QStringLiteral("%1 von %2 Teile fertiggestellt")
                                .arg(m_job.FinishedParts)
                                .arg(m_job.PartCount));
}

int DownloadEngine::firstIncompletePart() const {
    int first = m_job.NextPart;
    for (int index : m_job.retryParts)
        first = std::min(first, index);
    for (const auto &slot : m_slots) {
        if (slot->busy.load())
            first = std::min(first, slot->partIndex);
    }
    return first;
}
