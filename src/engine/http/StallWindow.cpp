#include "engine/http/StallWindow.h"

namespace {
constexpr int kSlotsPerWindow = 64;
}

StallWindow::StallWindow(std::chrono::milliseconds window, qint64 minBytes)
    : m_window(window), m_minBytes(minBytes) {}

void StallWindow::start(Clock::time_point now) {
    m_start = now;
    m_recent.clear();
    m_recentBytes = 0;
}

void StallWindow::record(Clock::time_point now, qint64 bytes) {
    if (bytes <= 0)
        return;
    if (!m_recent.empty() && now - m_recent.back().at < m_window / kSlotsPerWindow)
        m_recent.back().bytes += bytes;
    else
        m_recent.push_back({now, bytes});
    m_recentBytes += bytes;
    // Older arrivals no longer matter once the newer ones hold enough on their own.
    while (m_recent.size() > 1 && m_recentBytes - m_recent.front().bytes >= m_minBytes) {
        m_recentBytes -= m_recent.front().bytes;
        m_recent.pop_front();
    }
}

StallWindow::Clock::time_point StallWindow::deadline() const {
    // While fewer than minBytes came in all, the first window decides; afterwards the window
    // must still reach back to the oldest arrival needed for minBytes.
    if (m_recentBytes < m_minBytes)
        return m_start + m_window;
    return m_recent.front().at + m_window;
}
