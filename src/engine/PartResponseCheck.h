#pragma once

#include "common/AppError.h"
#include "engine/PartPlan.h"

struct HttpResponseHead;

// A part response that cannot belong to the requested part: fetching it again will not help.
class PartMismatchError : public AppError {
public:
    using AppError::AppError;
};

// Checks that a successful response delivers the requested part of a plan of `partCount` parts
// of `partBytes` bytes each. Throws PartMismatchError with a German message when it does not.
void checkPartResponse(const HttpResponseHead &head, const ByteRange &requested, int partCount,
                       qint64 partBytes);
