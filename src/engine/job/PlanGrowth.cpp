#include "engine/job/PlanGrowth.h"

#include "common/AppError.h"
#include "engine/plan/PartPlan.h"

#include <QFile>

PlanGrowth::PlanGrowth(const DownloadJob &job, PartQueue &parts, PartEvents &events,
                       DropInTransfer dropInTransfer)
    : m_job(job), m_parts(parts), m_events(events), m_dropInTransfer(std::move(dropInTransfer)) {}

void PlanGrowth::reset() {
    m_openEnd.reset();
}

qint64 PlanGrowth::partBytes() const {
    return qint64(m_job.PartSizeMB) * BytesPerMB;
}

void PlanGrowth::learnSize(qint64 size) {
    if (size < 0 || m_job.size >= 0)
        return;
    // A plan made without a size has one part; the first answer tells how many it needs.
    if (m_parts.partCount() == 1 && size > partBytes()) {
        try {
            m_parts.grow(partCountFor(size, m_job.PartSizeMB));
        } catch (const AppError &e) {
            m_events.partFailed(StopReason::FileError, e.message());
            return;
        }
    }
    m_events.planGrew(size);
}

bool PlanGrowth::answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte) {
    if (!m_openEnd)
        m_openEnd.emplace(partBytes(), m_parts.partCount());
    const OpenEndPlan::Decision decision = m_openEnd->answer(part + 1, event, lastByte);
    if (decision.contradiction)
        return false;
    if (decision.partCount > m_parts.partCount()) {
        try {
            m_parts.grow(decision.partCount);
        } catch (const AppError &e) {
            m_events.partFailed(StopReason::FileError, e.message());
            return true;
        }
    } else if (decision.partCount < m_parts.partCount()) {
        dropPartsFrom(decision.partCount);
    }
    m_events.planGrew(decision.size);
    return true;
}

void PlanGrowth::dropPartsFrom(int partCount) {
    m_dropInTransfer(partCount);
    // The files of parts past the end go too (a worker still writing one writes into nothing),
    // so that the join leaves an empty folder it can remove.
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    for (int part = partCount; part < m_parts.partCount(); ++part)
        QFile::remove(partFileOf(partFolder, QString::number(part + 1)));
    m_parts.shrink(partCount);
}
