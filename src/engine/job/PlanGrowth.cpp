#include "engine/job/PlanGrowth.h"

#include "common/AppError.h"
#include "engine/plan/PartPlan.h"

PlanGrowth::PlanGrowth(const DownloadJob &job, PartQueue &parts) : m_job(job), m_parts(parts) {}

void PlanGrowth::reset() {
    m_openEnd.reset();
}

qint64 PlanGrowth::partBytes() const {
    return qint64(m_job.PartSizeMB) * BytesPerMB;
}

PlanGrowth::Change PlanGrowth::grow(int partCount, qint64 size) {
    Change change;
    change.size = size;
    m_parts.grow(partCount);
    return change;
}

PlanGrowth::Change PlanGrowth::learnSize(qint64 size) {
    Change change;
    if (size < 0 || m_job.size >= 0)
        return change;
    change.size = size;
    // A plan made without a size has one part; the first answer tells how many it needs.
    if (m_parts.partCount() == 1 && size > partBytes()) {
        try {
            return grow(partCountFor(size, m_job.PartSizeMB), size);
        } catch (const AppError &e) {
            change.failure = e.message();
        }
    }
    return change;
}

PlanGrowth::Change PlanGrowth::answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte) {
    if (!m_openEnd)
        m_openEnd.emplace(partBytes(), m_parts.partCount());
    const OpenEndPlan::Decision decision = m_openEnd->answer(part + 1, event, lastByte);
    Change change;
    if (decision.contradiction) {
        change.contradiction = true;
        return change;
    }
    change.size = decision.size;
    if (decision.partCount > m_parts.partCount()) {
        m_parts.grow(decision.partCount);
    } else if (decision.partCount < m_parts.partCount()) {
        change.dropped = Change::Dropped{decision.partCount, m_parts.partCount()};
        m_parts.shrink(decision.partCount);
    }
    return change;
}
