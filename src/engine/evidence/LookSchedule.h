#pragma once

#include "engine/disk/ByteSample.h"
#include "engine/evidence/FreshLook.h"
#include "engine/evidence/ResourceWatch.h"
#include "engine/plan/Discrepancy.h"
#include "engine/plan/DownloadJob.h"
#include "engine/plan/PartQueue.h"

#include <QString>
#include <array>
#include <optional>

// When and over which slot the job takes a fresh look at the resource, which bytes on disk the
// look compares, and what its result means for the parts. Holds the open question of answers
// that differed (ResourceWatch); which parts are complete on disk, the queue tells. Reads the job
// and the queue, changes neither: the part runner applies what it says. A plain class on the UI
// thread; slots are counted from 0 here.
class LookSchedule {
public:
    // A look to start now: over `slot`, comparing `sample`.
    struct Look {
        int slot = 0;
        ByteSample sample;
    };
    // What a finished look asks of the part runner.
    struct Outcome {
        enum class Kind {
            // Nothing for now: the question is closed, or another look follows.
            None,
            // The look's path failed: the slot's path rests for `text`, and the look is tried
            // again.
            PathFailed,
            // The resource is the recorded one, and `text` goes to the overall line.
            Note,
            // The resource changed: the job stops for `text`.
            Changed,
        };
        Kind kind = Kind::None;
        QString text;
    };

    LookSchedule(const DownloadJob &job, const PartQueue &parts);

    // A new or resumed plan.
    void reset();

    // An answer over `slot` differed in `what`: a look is due, over the other slot first.
    void answerDiffered(int slot, Discrepancies what);
    // Answers disagree among themselves in `what`, over no slot in particular.
    void doubt(Discrepancies what);
    bool questionOpen() const { return m_watch.questionOpen(); }
    TrustedValidators trusted() const { return m_watch.trusted(); }

    // The look to start when one is due and a slot may take it: the other slot's path when it is
    // free, the slot whose answer differed once its rest is over. `slotIdle` says which slots
    // carry no worker.
    std::optional<Look> next(const std::array<bool, PartQueue::SlotCount> &slotIdle);
    Outcome finished(int slot, const FreshLook::Result &result);

private:
    std::optional<ByteSample> sample(int which) const;

    const DownloadJob &m_job;
    const PartQueue &m_parts;
    ResourceWatch m_watch;
    // The slot whose answer last differed: a look goes over the other one first.
    int m_differedOn = 0;
};
