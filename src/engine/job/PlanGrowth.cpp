#include "engine/job/PlanGrowth.h"

#include "common/AppError.h"
#include "engine/plan/PartPlan.h"

PlanGrowth::PlanGrowth(const DownloadJob &job, PartQueue &parts) : m_job(job), m_parts(parts) {}

PlanGrowth::Change PlanGrowth::resize(int partCount, qint64 size) {
    Change change;
    change.size = size;
    if (partCount > m_parts.partCount()) {
        m_parts.grow(partCount);
    } else if (partCount < m_parts.partCount()) {
        change.droppedFrom = partCount;
        m_parts.shrink(partCount);
    }
    return change;
}

PlanGrowth::Change PlanGrowth::resizeFor(qint64 size) {
    try {
        return resize(partCountFor(size, m_job.PartSizeMB), size);
    } catch (const AppError &e) {
        Change change;
        change.failure = e.message();
        return change;
    }
}

PlanGrowth::Change PlanGrowth::learnSize(qint64 size) {
    if (size < 0 || m_job.size >= 0)
        return {};
    return resizeFor(size);
}

PlanGrowth::Change PlanGrowth::fitToSize() {
    const qint64 partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    const int count = m_parts.partCount();
    const bool fits =
        m_job.size > qint64(count - 1) * partBytes && m_job.size <= qint64(count) * partBytes;
    if (m_job.size <= 0 || count <= 1 || fits)
        return {};
    return resizeFor(m_job.size);
}

PlanGrowth::Change PlanGrowth::follow(const OpenEndPlan::Decision &decision) {
    return resize(decision.partCount, decision.size);
}
