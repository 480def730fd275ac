/*
 * Turns confirmed ends and whole ranges into a part count: ends() lowers the bound, and
 * fullRange() raises the count no further than that bound asks.
 */
#include "engine/plan/OpenEndPlan.h"

#include <algorithm>

OpenEndPlan::OpenEndPlan(qint64 partBytes) : m_partBytes(partBytes) {}

OpenEndPlan::Decision OpenEndPlan::fullRange(int part, int partCount, qint64 claimedEnd) {
    if (ended())
        return decision(partCount);
    const qint64 end = qint64(part + 1) * m_partBytes;
    if (end == m_bound) {
        // The part reaches the confirmed bound: the resource ends exactly with it.
        m_size = end;
        return decision(part + 1);
    }
    const qint64 limit = std::min(m_bound, claimedEnd);
    // Part 4 whole asks for 4 + 1 + 2 = 7 parts; a limit of 5.5 parts cuts that to 6.
    int wanted = part + 1 + Lookahead;
    // NoEnd stays out of partsFor(), whose rounding up would overflow.
    if (limit != NoEnd)
        wanted = std::min(wanted, partsFor(limit));
    return decision(std::max(partCount, wanted));
}

OpenEndPlan::Decision OpenEndPlan::ends(qint64 end, bool exact, int partCount, qint64 bytesHeld) {
    m_bound = std::min(m_bound, end);
    if (exact || bytesHeld >= m_bound)
        m_size = m_bound;
    if (ended())
        return decision(partsFor(m_size));
    return decision(std::min(partCount, partsFor(m_bound)));
}
