#pragma once

#include <QFlags>

// What in an answer does not fit the resource the job recorded. Each is evidence of a change,
// none of them proof: a node of a cluster, a proxy or a cache may answer oddly once, so the job
// looks again before it judges the resource.
enum class Discrepancy {
    ETag = 0x01,
    LastModified = 0x02,
    // The Content-Range total, or a whole answer's length, is not the size the job knows.
    Size = 0x04,
    // A 206 from another byte than the one asked for.
    RangeStart = 0x08,
    // The body cannot be the resource's bytes: a 200 of another length (an error page), a 206
    // whose length is not its range's, a body in another encoding.
    Body = 0x10,
};
Q_DECLARE_FLAGS(Discrepancies, Discrepancy)
Q_DECLARE_OPERATORS_FOR_FLAGS(Discrepancies)
