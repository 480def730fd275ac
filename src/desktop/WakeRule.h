#pragma once

#include "engine/job/JobReport.h"

#include <cstdint>
#include <functional>

// Whether the machine should stay awake for the job: from its first byte while bytes move, and
// through its join; not while both paths have rested longer than the rest limit (a paused line
// must not drain a battery), and not after its end. A plain class with an injected clock.
class WakeRule {
public:
    // Milliseconds of a monotonic clock.
    using Clock = std::function<std::int64_t()>;
    static constexpr std::int64_t DefaultRestLimitMs = 2 * 60 * 1000;

    WakeRule(Clock clock, std::int64_t restLimitMs = DefaultRestLimitMs);

    // A tick of the job; returns whether to stay awake now.
    bool active(const JobActivity &activity);
    // The job ended or the window closed: awake no longer, and the next job starts afresh.
    void ended();

private:
    Clock m_clock;
    const std::int64_t m_restLimitMs;
    // The job's first tick has been seen, with the byte count then.
    bool m_seen = false;
    qint64 m_bytes = 0;
    // Bytes have flowed in this job, the last time at m_lastFlowMs.
    bool m_flowed = false;
    std::int64_t m_lastFlowMs = 0;
};
