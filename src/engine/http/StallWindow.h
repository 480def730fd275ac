#pragma once

#include <QtGlobal>
#include <chrono>
#include <deque>

// Watches a body for a stall: it fails once fewer than `minBytes` arrived in any window of
// `window` length, so that a server trickling a few bytes now and then cannot hold a slot.
// Arrivals within 1/64 of the window are counted together under the time of the first of them:
// this bounds the memory, and errs on the strict side by at most that much time.
class StallWindow {
public:
    using Clock = std::chrono::steady_clock;

    StallWindow(std::chrono::milliseconds window, qint64 minBytes);

    // The body begins: the first window starts now.
    void start(Clock::time_point now);
    void record(Clock::time_point now, qint64 bytes);
    // The moment at which, without another byte, the last window would hold fewer than
    // `minBytes`.
    Clock::time_point deadline() const;

private:
    struct Arrival {
        Clock::time_point at;
        qint64 bytes;
    };

    std::chrono::milliseconds m_window;
    qint64 m_minBytes;
    Clock::time_point m_start;
    // The latest arrivals, just enough of them to hold `minBytes` (or all, while fewer came).
    std::deque<Arrival> m_recent;
    qint64 m_recentBytes = 0;
};
