#pragma once

#include "common/AppError.h"
#include "engine/parts/PartPlan.h"

struct HttpResponseHead;

// A part response that cannot belong to the requested part: fetching it again will not help.
class PartMismatchError : public AppError {
public:
    using AppError::AppError;
};

// What the plan knows when a part is requested.
struct PartExpectation {
    ByteRange requested;
    int partNumber = 1;
    int partCount = 1;
    qint64 partBytes = 0;
    // The resource's size, -1 when not known.
    qint64 size = -1;

    bool finalPart() const { return partNumber == partCount; }
    // A plan made without a size has one part until an answer tells the size.
    bool mayGrow() const { return size < 0 && partCount == 1; }
    // The most bytes the part's body may have; -1: any (the whole resource of unknown size).
    qint64 maxBodyBytes() const;
};

// What a successful answer promises for the part.
struct PartAnswer {
    // The body's exact length, -1 when any length is right (a whole resource of unknown size).
    qint64 bodyBytes = -1;
    // The resource's size as the answer tells it, -1 when it does not.
    qint64 size = -1;
};

// Checks that a successful response delivers exactly the requested part. Throws
// PartMismatchError with a German message when it does not.
PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected);
