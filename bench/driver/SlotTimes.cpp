#include "SlotTimes.h"

#include "engine/job/SlotTrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Nanoseconds since the clock's epoch of each slot's last byte, 0 when none waits for its
// freedom: written by the slot's worker, read and cleared on the UI thread.
std::atomic<Clock::rep> lastByte[2];
// When each slot was handed its part, 0 when it has none; UI thread only.
Clock::rep handedOut[2];
// Milliseconds from the last byte to the freedom, per part; UI thread only.
std::vector<double> waits;
// Seconds from the hand-out to the last byte, per part of each slot; UI thread only.
std::vector<double> partTimes[2];

double millisecondsBetween(Clock::rep from, Clock::rep to) {
    return std::chrono::duration<double, std::milli>(Clock::duration(to - from)).count();
}

void heard(int slot, SlotTrace::Moment moment) {
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (slot < 1 || slot > 2)
        return;
    const int i = slot - 1;
    switch (moment) {
    case SlotTrace::Moment::HandedOut:
        handedOut[i] = now;
        return;
    case SlotTrace::Moment::LastByteWritten:
        lastByte[i].store(now);
        return;
    case SlotTrace::Moment::Free:
        break;
    }
    // A fresh look frees its slot too, without a part's last byte before it.
    const Clock::rep at = lastByte[i].exchange(0);
    const Clock::rep start = std::exchange(handedOut[i], 0);
    if (at == 0)
        return;
    waits.push_back(millisecondsBetween(at, now));
    if (start != 0)
        partTimes[i].push_back(millisecondsBetween(start, at) / 1000);
}

// "median=.. worst=.. parts=.." of the values, with `decimals` places.
QString stats(std::vector<double> values, int decimals) {
    std::sort(values.begin(), values.end());
    const double median = values.empty() ? 0 : values[(values.size() - 1) / 2];
    const double worst = values.empty() ? 0 : values.back();
    return QStringLiteral("median=%1 worst=%2 parts=%3")
        .arg(median, 0, 'f', decimals)
        .arg(worst, 0, 'f', decimals)
        .arg(values.size());
}

} // namespace

void SlotTimes::listen() {
    SlotTrace::setListener(&heard);
}

QString SlotTimes::summary() {
    return QStringLiteral("slot_free_ms %1 slot1_part_s %2 slot2_part_s %3")
        .arg(stats(waits, 3), stats(partTimes[0], 3), stats(partTimes[1], 3));
}
