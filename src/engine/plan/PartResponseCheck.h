#pragma once

#include "common/AppError.h"
#include "engine/plan/Discrepancy.h"
#include "engine/plan/PartPlan.h"
#include "engine/plan/ResourceIdentity.h"

#include <optional>

struct HttpResponseHead;

// A part response that cannot belong to the requested part: fetching it again will not help.
class PartMismatchError : public AppError {
public:
    using AppError::AppError;
};

// The answer does not fit the resource the job recorded: evidence of a change, not proof of it.
// The part fails on this path and nothing of the answer is kept; only a fresh look at the
// resource can tell whether it changed.
class DifferingAnswerError : public PartMismatchError {
public:
    DifferingAnswerError(IdentityMismatch mismatch, const QString &message)
        : PartMismatchError(message), m_mismatch(std::move(mismatch)) {}

    const IdentityMismatch &mismatch() const { return m_mismatch; }
    Discrepancies discrepancies() const { return m_mismatch.what; }
    // The first difference in a few German words, e.g. ETag "v2" statt "v1".
    const QString &detail() const { return m_mismatch.detail; }

private:
    IdentityMismatch m_mismatch;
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
    // Values of the validators that fit besides the recorded ones: those a cluster's nodes flip
    // between.
    AcceptedValidators accepted;
    // The plan grows part by part while ranges come back whole without a total ("/*"), so its
    // part count bounds no size.
    bool openEnded = false;

    qint64 knownSize() const { return identity.size >= 0 ? identity.size : size; }
    bool finalPart() const { return partNumber == partCount; }
    // A plan made without a size has one part until an answer tells the size.
    bool mayGrow() const { return knownSize() < 0 && (partCount == 1 || openEnded); }
};

// How far a 206 reached.
enum class RangeExtent {
    // The range is the one the plan expects for the size it knows (from the job or the answer).
    Known,
    // Neither the job nor the answer knows the size ("/*"), and the whole range came back: the
    // resource may go on beyond it.
    FullTotalUnknown,
    // Neither knows the size, and fewer bytes than asked came back: the resource ends in this
    // part.
    ShortTotalUnknown,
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
    RangeExtent extent = RangeExtent::Known;
    // What the answer tells of the resource; the job fills its record from it.
    ResourceIdentity identity;

    // The body's limit, decided at the head: the exact length, none when any length is right.
    std::optional<qint64> bodyLimit() const {
        return bodyBytes >= 0 ? std::optional(bodyBytes) : std::nullopt;
    }
};

// Checks that a successful response delivers exactly the requested part, or the whole resource
// where that may stand for it, of the resource the job recorded. Throws DifferingAnswerError
// when the answer does not fit that resource (its validators, its size, the range's start, a
// body that cannot be its bytes), PartMismatchError with a German message for an answer that
// cannot serve this plan (a server that caps or widens the ranges, a broken Content-Range).
//
// A 206 must bring the requested range (the last part up to the resource's end; with no size
// known anywhere, any part may end short). A 200 is the whole resource only for a plan of one
// part (of any length when no size is known), or when its Content-Length equals the known size.
PartAnswer checkPartResponse(const HttpResponseHead &head, const PartExpectation &expected);
