#pragma once

#include <QtGlobal>
#include <limits>

// The plan of a resource whose size nobody tells (every 206 says "bytes a-b/*"): how many parts
// it needs from what is known for sure of its end. It grows while whole ranges come back, a part
// ahead for each slot, and ends where an end was confirmed: exactly (a range that came back
// short, a 416 that named the size, a 416 right after a whole part) or at most there (a 416 for a
// part whose predecessor has not come yet). Which answers confirm an end is for the evidence
// rules to judge; this class only follows what they confirmed. A plain class; parts are counted
// from 0, and the part count it decides on is the queue's.
class OpenEndPlan {
public:
    // Parts kept in transfer beyond the last whole one, one for each slot.
    static constexpr int Lookahead = 2;
    static constexpr qint64 NoEnd = std::numeric_limits<qint64>::max();

    struct Decision {
        // The plan's parts from now on; parts beyond are dropped, also those in transfer.
        int partCount = 1;
        // The resource's size once the end is known exactly, -1 before.
        qint64 size = -1;
        bool operator==(const Decision &) const = default;
    };

    explicit OpenEndPlan(qint64 partBytes);

    // Whether the resource has no byte at `byte`, as far as confirmed.
    bool pastEnd(qint64 byte) const { return byte >= m_bound; }
    // The resource has no byte at or past this, as far as confirmed (NoEnd while nothing is).
    qint64 bound() const { return m_bound; }
    qint64 size() const { return m_size; }
    bool ended() const { return m_size >= 0; }

    // Part `part`'s whole range came back while the queue holds `partCount` parts. The plan grows
    // no further than `claimedEnd`, an end that waits for its verdict.
    Decision fullRange(int part, int partCount, qint64 claimedEnd = NoEnd);
    // The resource ends at `end`, confirmed: exactly there, or at most there. `bytesHeld`: the
    // parts on disk reach this far, so a bound they reach is the exact end.
    Decision ends(qint64 end, bool exact, int partCount, qint64 bytesHeld);

private:
    int partsFor(qint64 bytes) const { return int((bytes + m_partBytes - 1) / m_partBytes); }
    Decision decision(int partCount) const { return {partCount, m_size}; }

    qint64 m_partBytes;
    // The resource has no byte at or past this.
    qint64 m_bound = NoEnd;
    qint64 m_size = -1;
};
