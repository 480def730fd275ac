#pragma once

#include "engine/job/JobPhase.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>

// What the part runner tells the one who runs the job. The runner knows nothing of phases,
// records or the lock; it reports what happened to the parts, on the UI thread.
class PartEvents {
public:
    virtual ~PartEvents() = default;

    // Every scheduler tick, before any part is handed out: paths may be judged, records kept.
    virtual void schedulerTicked() = 0;
    // Body bytes arrived over a path since the last tick.
    virtual void bytesArrived() = 0;
    // The tick found no part left to hand out.
    virtual void allHandedOut() = 0;
    // A part is complete on disk.
    virtual void partDone() = 0;
    // An answer told more of the resource than the job knew (its ETag, say).
    virtual void identitySeen(const ResourceIdentity &seen) = 0;
    // An answer told the resource's size, which the job did not know; the plan may have grown.
    virtual void planGrew(qint64 size) = 0;
    // A server without ranges sent the whole resource: the plan is now that one part.
    virtual void planBecameOne() = 0;
    // A part failed in a way that ends the job, for `reason`.
    virtual void partFailed(StopReason reason, const QString &text) = 0;
};
