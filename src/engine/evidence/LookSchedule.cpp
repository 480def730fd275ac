#include "engine/evidence/LookSchedule.h"

#include "engine/plan/PartPlan.h"

#include <algorithm>

LookSchedule::LookSchedule(const DownloadJob &job, const PartQueue &parts)
    : m_job(job), m_parts(parts) {}

void LookSchedule::reset() {
    m_watch.reset();
}

void LookSchedule::answerDiffered(int slot, Discrepancies what) {
    m_differedOn = slot;
    m_watch.answerDiffered(what);
}

void LookSchedule::doubt(Discrepancies what) {
    m_watch.answerDiffered(what);
}

std::optional<LookSchedule::Look>
LookSchedule::next(const std::array<bool, PartQueue::SlotCount> &slotIdle) {
    if (!m_watch.lookWanted())
        return std::nullopt;
    const int other = 1 - m_differedOn;
    for (const int candidate : {other, m_differedOn}) {
        if (!slotIdle[candidate] || m_parts.inFlight(candidate) || m_parts.rest(candidate))
            continue;
        auto taken = sample(m_watch.lookStarted());
        if (!taken) {
            m_watch.nothingToCompare();
            return std::nullopt;
        }
        return Look{candidate, std::move(*taken)};
    }
    return std::nullopt;
}

std::optional<ByteSample> LookSchedule::sample(int which) const {
    const int lastComplete = m_parts.lastComplete();
    if (lastComplete < 0)
        return std::nullopt;
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    const qint64 partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    // The end of the last complete part; a second look takes the start of the first one.
    if (which == 0)
        return ByteSample::tailOf(partFileOf(partFolder, QString::number(lastComplete + 1)),
                                  qint64(lastComplete) * partBytes);
    const int part = m_parts.firstIncomplete() > 0 ? 0 : lastComplete;
    return ByteSample::headOf(partFileOf(partFolder, QString::number(part + 1)),
                              qint64(part) * partBytes);
}

LookSchedule::Outcome LookSchedule::finished(int slot, const FreshLook::Result &result) {
    const ResourceWatch::Verdict verdict = m_watch.lookEnded(result);
    switch (verdict.kind) {
    case ResourceWatch::Verdict::Kind::NoVerdict:
        // The look's path failed: it rests like any path, and the next look goes over the other.
        m_differedOn = slot;
        return {Outcome::Kind::PathFailed,
                QStringLiteral("Prüfung der Datei: %1").arg(verdict.text)};
    case ResourceWatch::Verdict::Kind::LookAgain:
        return {};
    case ResourceWatch::Verdict::Kind::Same:
        if (verdict.text.isEmpty())
            return {};
        return {Outcome::Kind::Note, verdict.text};
    case ResourceWatch::Verdict::Kind::Changed:
        return {Outcome::Kind::Changed, verdict.text};
    }
    return {};
}
