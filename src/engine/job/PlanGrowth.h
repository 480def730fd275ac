#pragma once

#include "engine/plan/DownloadJob.h"
#include "engine/job/PartEvents.h"
#include "engine/plan/OpenEndPlan.h"
#include "engine/plan/PartQueue.h"

#include <functional>
#include <optional>

// How long the plan is when the job did not know the resource's size: a plan made without one
// grows at the first answer that tells it, and a plan whose size nobody tells (every 206 says
// "bytes a-b/*") grows while full ranges come back and ends at a short one or a 416. Changes
// the queue's length and reports the size found; parts dropped while in transfer are handed to
// `dropInTransfer`, the only way back to who runs the slots. UI thread only.
class PlanGrowth {
public:
    // Called with the first part (from 0) the plan no longer has: transfers of it and beyond are
    // to be dropped.
    using DropInTransfer = std::function<void(int partCount)>;

    PlanGrowth(const DownloadJob &job, PartQueue &parts, PartEvents &events,
               DropInTransfer dropInTransfer);

    void reset();

    // Answers to the parts in transfer are held against a plan whose end is still open.
    bool openEnded() const { return m_openEnd && !m_openEnd->ended(); }
    // A plan whose size nobody tells has had its first answer.
    bool endUnknown() const { return m_openEnd.has_value(); }

    // An answer told the resource's size, -1 when it did not.
    void learnSize(qint64 size);
    // The answer (or 416) for `part` (from 0) of a plan whose size nobody tells; false when it
    // contradicts the earlier ones and the plan stays as it was.
    bool answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte);

private:
    // The resource ends before part `partCount` (from 0): the parts beyond go, also in transfer.
    void dropPartsFrom(int partCount);
    qint64 partBytes() const;

    const DownloadJob &m_job;
    PartQueue &m_parts;
    PartEvents &m_events;
    const DropInTransfer m_dropInTransfer;
    // A plan whose size nobody tells; made at its first answer.
    std::optional<OpenEndPlan> m_openEnd;
};
