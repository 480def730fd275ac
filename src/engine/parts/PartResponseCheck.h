#pragma once

#include "common/AppError.h"
#include "engine/parts/PartPlan.h"
#include "engine/parts/ResourceIdentity.h"

#include <optional>

struct HttpResponseHead;

// A part response that cannot belong to the requested part: fetching it again will not help.
class PartMismatchError : public AppError {
public:
    using AppError::AppError;
};

// The answer comes from another version of the resource than the one the job recorded: the
// parts already fetched do not fit it, so neither another attempt nor a resume can help.
class ResourceChangedError : public PartMismatchError {
public:
    using PartMismatchError::PartMismatchError;
};

// What the plan knows when a part is requested.
struct PartExpectation {
    ByteRange requested;
    int partNumber = 1;
    int partCount = 1;
    qint64 partBytes = 0;
    // The size the plan was made for, -1 when not known.
    qint64 size = -1;
    // What the job recorded of the resource; every answer is held against it. Its size, when
    // known, is the size the plan is held to.
    ResourceIdentity identity;

    qint64 knownSize() const { return identity.size >= 0 ? identity.size : size; }
    bool finalPart() const { return partNumber == partCount; }
    // A plan made without a size has one part until an answer tells the size.
    bool mayGrow() const { return knownSize() < 0 && partCount == 1; }
};

// What a successful answer promises for the part.
struct PartAnswer {
    // The body's exact length, -1 when any length is right (a whole resource of unknown size).
    qint64 bodyBytes = -1;
    // The resource's size as a 206 tells it, -1 otherwise: a plan without a size grows only
    // from a 206, never from a 200 (that one already brings the whole resource).
    qint64 size = -1;
    // A 200: the body is the whole resource. In a plan of more than one part the job makes the
    // plan one part and keeps this body as that part.
    bool wholeResource = false;
    // What the answer tells of the resource; the job fills its record from it.
    ResourceIdentity identity;

    // The body's limit, decided at the head: the exact length, none when any length is right.
    std::optional<qint64> bodyLimit() const {
        return bodyBytes >= 0 ? std::optional(bodyBytes) : std::nullopt;
    }
};

// Checks that a successful response delivers exactly the requested part, or the whole resource
// where that may stand for it, of the resource the job recorded. Throws ResourceChangedError
// when the answer's identity differs from the expectation's, PartMismatchError with a German
// message for any other answer that cannot be the part.
//
// A 206 must bring the requested range (the last part up to the resource's end). A 200 is the
// whole resource: always for a plan of one part (of any length when no size is known); for a
// plan of more parts only when its Content-Length equals the known size, or, with no size
// known, whatever its length (within the plan's bounds).
PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected);
