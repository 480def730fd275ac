#include "desktop/WakeRule.h"

WakeRule::WakeRule(Clock clock, std::int64_t restLimitMs)
    : m_clock(std::move(clock)), m_restLimitMs(restLimitMs) {}

bool WakeRule::active(const JobActivity &activity) {
    const std::int64_t now = m_clock();
    if (!m_seen) {
        // The count runs over the program's life: the job's own bytes are those after this.
        m_seen = true;
        m_bytes = activity.bytesReceived;
    }
    if (activity.joining || activity.bytesReceived != m_bytes) {
        m_bytes = activity.bytesReceived;
        m_flowed = true;
        m_lastFlowMs = now;
    }
    return m_flowed && now - m_lastFlowMs <= m_restLimitMs;
}

void WakeRule::ended() {
    m_seen = false;
    m_flowed = false;
}
