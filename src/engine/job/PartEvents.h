#pragma once

#include "engine/disk/PartDigest.h"
#include "engine/job/JobPhase.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>
#include <optional>
#include <variant>

// What the part runner tells the one who runs the job, as steps of the job's queue. The runner
// knows nothing of phases, records or the lock; it reports what happened to the parts, on the UI
// thread, and only once the step that learnt it (a tick, a completion step, a look's end) has left
// the runner whole: a handler may call the runner again without finding it half-changed.
namespace PartEvent {

// The tick found no part left to hand out.
struct AllHandedOut {};
// A part is complete on disk: the record may follow.
struct PartComplete {
    // The part (from 0) as the plan now names it, and what it holds.
    int part = 0;
    PartDigest digest;
};
// An answer told more of the resource than the job knew (its ETag, say).
struct IdentitySeen {
    ResourceIdentity seen;
};
// The plan learnt the resource's size, which the job did not know; it may have grown or shrunk.
struct PlanGrew {
    qint64 size = -1;
};
// A server without ranges sent the whole resource: the plan is now that one part.
struct PlanBecameOne {};
// The plan ends before part `partCount` (from 0): the files of the parts past it are no one's.
struct PartsDropped {
    int partCount = 0;
};
// What a fresh look found, for the overall line.
struct LookNote {
    QString text;
};
// A part failed in a way that ends the job, for `reason`.
struct JobCannotGoOn {
    StopReason reason = StopReason::FileError;
    QString text;
    // For the error box, when the user must hear it at once (a part file that cannot be made).
    std::optional<QString> errorBox;
};

} // namespace PartEvent

using RunnerEvent =
    std::variant<PartEvent::AllHandedOut, PartEvent::PartComplete, PartEvent::IdentitySeen,
                 PartEvent::PlanGrew, PartEvent::PlanBecameOne, PartEvent::PartsDropped,
                 PartEvent::LookNote, PartEvent::JobCannotGoOn>;
