#pragma once

#include "engine/plan/DownloadJob.h"
#include "engine/plan/OpenEndPlan.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <optional>

// How long the plan is when the job did not know the resource's size: a plan made without one
// grows at the first answer that tells it, and a plan whose size nobody tells (every 206 says
// "bytes a-b/*") grows while full ranges come back and ends where the answers say it ends.
// Changes the queue's length and says what changed; the part runner acts on it (drops the
// transfers of parts the plan no longer has, tells the job the size). UI thread only.
class PlanGrowth {
public:
    // What an answer did to the plan.
    struct Change {
        // The answer contradicts the earlier ones: the plan stays, the resource is in question.
        bool contradiction = false;
        // The resource's size as the plan now knows it, -1 while not known.
        qint64 size = -1;
        // The plan ends before part `from` (from 0): the parts from there up to `to` (the count
        // before) are gone, in transfer too.
        struct Dropped {
            int from = 0;
            int to = 0;
        };
        std::optional<Dropped> dropped;
        // The plan cannot hold what the answer said (too many parts): the job stops for it.
        std::optional<QString> failure;
    };

    PlanGrowth(const DownloadJob &job, PartQueue &parts);

    void reset();

    // Answers to the parts in transfer are held against a plan whose end is still open.
    bool openEnded() const { return m_openEnd && !m_openEnd->ended(); }
    // A plan whose size nobody tells has had its first answer.
    bool endUnknown() const { return m_openEnd.has_value(); }

    // An answer told the resource's size (-1: it did not), which the job did not know.
    Change learnSize(qint64 size);
    // The answer (or 416) for `part` (from 0) of a plan whose size nobody tells.
    Change answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte);

private:
    qint64 partBytes() const;
    Change grow(int partCount, qint64 size);

    const DownloadJob &m_job;
    PartQueue &m_parts;
    // A plan whose size nobody tells; made at its first answer.
    std::optional<OpenEndPlan> m_openEnd;
};
