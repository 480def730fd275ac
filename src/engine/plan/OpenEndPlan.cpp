#include "engine/plan/OpenEndPlan.h"

#include <algorithm>

OpenEndPlan::OpenEndPlan(qint64 partBytes, int partCount)
    : m_partBytes(partBytes), m_partCount(std::max(partCount, 1)) {}

void OpenEndPlan::endAfter(int part, qint64 size) {
    m_endPart = part;
    m_size = size;
    m_partCount = part;
}

OpenEndPlan::Decision OpenEndPlan::answer(int part, Event event, qint64 lastByte) {
    const qint64 partFirst = qint64(part - 1) * m_partBytes;
    switch (event) {
    case Event::FullRange:
        if (part >= m_pastEnd ||
            (m_endPart > 0 && part >= m_endPart && m_size < part * m_partBytes))
            return decision(true);
        m_fullUpTo = std::max(m_fullUpTo, part);
        if (m_endPart > 0)
            return decision();
        if (m_pastEnd == m_fullUpTo + 1) {
            // The next part starts past the end: this one ends the resource exactly.
            endAfter(m_fullUpTo, qint64(m_fullUpTo) * m_partBytes);
            return decision();
        }
        m_partCount = std::max(m_partCount, std::min(part + Lookahead, m_pastEnd - 1));
        return decision();
    case Event::ShortRange:
        if (lastByte < partFirst || lastByte >= partFirst + m_partBytes - 1 || part <= 0 ||
            m_fullUpTo >= part || m_pastEnd <= part || (m_endPart > 0 && m_endPart != part) ||
            (m_size >= 0 && m_size != lastByte + 1))
            return decision(true);
        endAfter(part, lastByte + 1);
        return decision();
    case Event::PastEnd:
        // A 416 to the first part says nothing of an end: the resource has no bytes to give.
        if (part <= 1 || m_fullUpTo >= part || (m_endPart > 0 && m_endPart >= part))
            return decision(true);
        m_pastEnd = std::min(m_pastEnd, part);
        if (m_endPart > 0)
            return decision();
        if (m_fullUpTo == part - 1)
            endAfter(part - 1, qint64(part - 1) * m_partBytes);
        else
            m_partCount = std::min(m_partCount, part - 1);
        return decision();
    }
    return decision();
}
