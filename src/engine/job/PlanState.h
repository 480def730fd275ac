#pragma once

#include "engine/disk/PartDigest.h"
#include "engine/plan/ResourceIdentity.h"

#include <map>

// Where a plan stands, as its records keep it: its parts, the first part not complete (the
// project file's line 5) and the parts complete on disk with what each held (the job file's,
// the one record of what is complete).
struct PlanState {
    int partCount = 0;
    int firstIncomplete = 0;
    std::map<int, PartDigest> complete;
    // The validator values taken for the resource besides the recorded ones (a cluster's).
    AcceptedValidators accepted;
};
