#include "SlotTimes.h"

#include "engine/job/SlotTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds since the clock's epoch of each slot's last byte, 0 when none waits for its
// freedom: written by the slot's worker, read and cleared on the UI thread.
std::atomic<Clock::rep> lastByte[2];
// Milliseconds from the last byte to the freedom, per part; UI thread only.
std::vector<double> waits;

void heard(int slot, SlotTrace::Moment moment) {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (slot < 1 || slot > 2)
        return;
    if (moment == SlotTrace::Moment::LastByteWritten) {
        lastByte[slot - 1].store(now);
        return;
    }
    // A fresh look frees its slot too, without a part's last byte before it.
    if (const Clock::rep at = lastByte[slot - 1].exchange(0); at != 0)
        waits.push_back(
            std::chrono::duration<double, std::milli>(Clock::duration(now - at)).count());
}

} // namespace

void SlotTimes::listen() {
    SlotTrace::setListener(&heard);
}

QString SlotTimes::summary() {
    std::vector<double> sorted = waits;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted.empty() ? 0 : sorted[(sorted.size() - 1) / 2];
    const double worst = sorted.empty() ? 0 : sorted.back();
    return QStringLiteral("slot_free_ms median=%1 worst=%2 parts=%3")
        .arg(median, 0, 'f', 3)
        .arg(worst, 0, 'f', 3)
        .arg(sorted.size());
}
