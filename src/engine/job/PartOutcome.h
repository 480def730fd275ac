#pragma once

#include "engine/disk/PartDigest.h"
#include "engine/job/JobPhase.h"
#include "engine/plan/PartResponseCheck.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>
#include <optional>
#include <variant>

// How one part's transfer ended: one value of a closed set, made once, where the worker learns
// it (at the throw or at the end of the body). The part runner's completion step is one dispatch
// over it; nothing later rebuilds a kind from fields.
namespace PartEnding {

// The part is complete on disk.
struct Done {
    // What the answer told of the resource (its size from a 206's total or a 200's length).
    ResourceIdentity identity;
    // The answer was the whole resource, not the part's range (a server without ranges).
    bool wholeResource = false;
    // For a plan without a known size: whether the range came back whole or short.
    RangeExtent extent = RangeExtent::Known;
    // The last byte of the resource that the part file now holds.
    qint64 lastByte = -1;
    // What the part file held when it was complete, for the bytes on disk to be checked later.
    PartDigest digest;
};

// The way to the server failed, not the resource: no connection, no head in time, a gateway or
// an overloaded server (502, 503, 504, 429), the proxy's 407. The slot's path rests.
struct PathFailed {
    // The failure in a few words, for the slot's line while its path rests.
    QString cause;
    // The server asked for a pause of this many seconds.
    std::optional<int> retryAfterSeconds;
    // An answer came, but its head could not be read: the server is there, its answers are not.
    bool unreadable = false;
};

// The body broke off, came short or stalled after its head.
struct Broken {
    QString error;
    QString cause;
};

// The answer refuses the resource (401, 403, 404, 410, a 416 that names no other size).
struct Refused {
    int status = 0;
    QString error;
};

// The answer does not fit the resource the job recorded: evidence of a change, not proof.
// Nothing of it was written; only a fresh look can tell whether the resource changed.
struct Differs {
    IdentityMismatch mismatch;
};

// A 416 to a part of a plan whose size nobody told: this one answer says the resource ends
// before the part's first byte. `namedSize`: the total its Content-Range named, -1 for none.
struct PastEnd {
    qint64 namedSize = -1;
    QString error;
};

// Fetching the part again cannot help: the job stops for `reason`.
struct StopsJob {
    StopReason reason = StopReason::FileError;
    QString error;
    // The part file could not be made: the error box says so at once, as for a click's error.
    bool errorBox = false;
};

// The plan no longer needs the part (it was dropped while in transfer, or the other slot
// carries the whole file): nothing counts for or against it.
struct Dropped {};

} // namespace PartEnding

using PartOutcome = std::variant<PartEnding::Done, PartEnding::PathFailed, PartEnding::Broken,
                                 PartEnding::Refused, PartEnding::Differs, PartEnding::PastEnd,
                                 PartEnding::StopsJob, PartEnding::Dropped>;
