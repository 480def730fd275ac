#pragma once

#include "engine/plan/DownloadJob.h"
#include "engine/plan/OpenEndPlan.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <optional>

// How long the plan is when the job did not know the resource's size: the parts, the part count
// and the records follow a size once an answer names it (also a size named after answers that
// named none), and a plan whose size nobody tells follows what the evidence rules confirmed of
// its end. Changes the queue's length and says what changed; the part runner acts on it (drops
// the transfers of parts the plan no longer has, tells the job the size). UI thread only.
class PlanGrowth {
public:
    // What a size or a decision did to the plan.
    struct Change {
        // The resource's size as the plan now knows it, -1 while not known.
        qint64 size = -1;
        // The plan ends before this part (from 0): the parts from here on are gone, in
        // transfer too.
        std::optional<int> droppedFrom;
        // The plan cannot hold what the answer said (too many parts): the job stops for it.
        std::optional<QString> failure;
    };

    PlanGrowth(const DownloadJob &job, PartQueue &parts);

    // An answer named the resource's size, which the job did not know: the plan takes the parts
    // that size needs.
    Change learnSize(qint64 size);
    // The job knows its size, but the plan has another count of parts (a project file whose
    // count was changed by hand): the plan follows the size. A plan of one part stays: a server
    // without ranges sends the whole file as that part.
    Change fitToSize();
    // The plan of a resource whose size nobody tells follows `decision`.
    Change follow(const OpenEndPlan::Decision &decision);

private:
    Change resize(int partCount, qint64 size);
    Change resizeFor(qint64 size);

    const DownloadJob &m_job;
    PartQueue &m_parts;
};
