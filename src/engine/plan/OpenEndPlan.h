#pragma once

#include <QtGlobal>
#include <climits>

// The plan of a resource whose size nobody tells (every 206 says "bytes a-b/*"). It grows while
// full ranges come back, a part ahead for each slot, and ends at the first range that comes
// back short, or at a 416 for a part that starts past the end. Answers that cannot all be true
// (a full range after the end) are evidence against the resource, for a fresh look to judge.
// A plain class: parts are numbered from 1, as in the plan's names.
class OpenEndPlan {
public:
    enum class Event {
        // The part's whole range came back: the resource goes at least to its end.
        FullRange,
        // Fewer bytes came back, up to `lastByte`: the resource ends there.
        ShortRange,
        // A 416 to the part's range: the resource ends before the part's first byte.
        PastEnd,
    };
    struct Decision {
        // The plan's parts from now on; parts beyond are dropped, also those in transfer.
        int partCount = 1;
        // The resource's size once the end is known, -1 before.
        qint64 size = -1;
        // The answer contradicts the earlier ones; the plan stays as it was.
        bool contradiction = false;
    };

    // Parts kept in transfer beyond the last full one, one for each slot.
    static constexpr int Lookahead = 2;

    OpenEndPlan(qint64 partBytes, int partCount = 1);

    Decision answer(int part, Event event, qint64 lastByte = -1);

    int partCount() const { return m_partCount; }
    qint64 size() const { return m_size; }
    // The end is known: when every part up to partCount() is complete, the resource is.
    bool ended() const { return m_size >= 0; }

private:
    Decision decision(bool contradiction = false) const {
        return {m_partCount, m_size, contradiction};
    }
    void endAfter(int part, qint64 size);

    qint64 m_partBytes;
    int m_partCount;
    // The highest part whose range came back full.
    int m_fullUpTo = 0;
    // The lowest part that got a 416.
    int m_pastEnd = INT_MAX;
    // The part in which the resource ends, 0 while not known.
    int m_endPart = 0;
    qint64 m_size = -1;
};
