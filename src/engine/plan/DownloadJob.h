#pragma once

#include "common/JobEntries.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>

// What the one download of the program is: its entries, its part size and what is known of the
// resource. Written by the engine on the UI thread at a start, a resume and when an answer tells
// more of the resource; read by the part runner and its workers (the workers read the URL only,
// which does not change while a part is in transfer).
struct DownloadJob {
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
};
