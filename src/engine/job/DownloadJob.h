#pragma once

#include "common/JobEntries.h"
#include "engine/parts/JobLock.h"
#include "engine/parts/PartQueue.h"
#include "engine/parts/ResourceIdentity.h"

#include <QString>
#include <atomic>

// The state of the one download the program runs at a time. Everything here is read and
// written on the UI thread while the job runs, except ProgressGate, which the slots' workers
// take as well, and `entries`, whose URL the workers read (the UI thread leaves them alone
// from the start or resume until the job ends).
struct DownloadJob {
    explicit DownloadJob(PartQueue::Clock clock) : parts(std::move(clock)) {}

    // Copied from the window's entries at the start or the resume; the job never reads the
    // window again.
    JobEntries entries;
    // The job's own part size: the setting may change while the job runs, its ranges may not.
    int PartSizeMB = 0;
    // The resource's size as the probe announced it; -1 when it is not known (no size
    // announced, or a resumed job), then only the part count bounds it.
    qint64 size = -1;
    // What the answers told of the resource: every later answer must belong to the same one.
    ResourceIdentity identity;
    // Parts a join already copied into the output (from the job file of a resumed job).
    int joinedParts = 0;
    // Held while the job runs: a second program refuses this job's folder.
    JobLock lock;
    // Which parts are handed out, waiting or complete, and how each slot's path is doing. Its
    // part count is the plan's `PartCount`; parts are named "1" to `PartCount`.
    PartQueue parts;
    int FinishedParts = 0;
    // Admits one progress or completion update at a time.
    std::atomic<bool> ProgressGate{true};
};
