#include "engine/progress/SlotProgress.h"

#include "engine/progress/ProgressText.h"

SlotProgress::SlotProgress(NumberSeparators separators, Post post, Clock clock)
    : m_separators(std::move(separators)), m_post(std::move(post)), m_clock(std::move(clock)) {}

void SlotProgress::HTTPWorkBegin(SlotTransfer &slot, qint64 announced) {
    slot.total = announced;
}

void SlotProgress::HTTPWork(SlotTransfer &slot, qint64 received) {
    if (!slot.gate.exchange(false))
        return;
    const std::uint32_t now = m_clock();
    // The tick count wraps after 49.7 days; the difference taken in its own 32 bits is the time
    // since the start across a wrap too, so the rate never turns negative.
    const std::uint32_t elapsed = now - static_cast<std::uint32_t>(slot.startTick);
    m_post(slot.number, progressText(received, slot.total, elapsed, m_separators));
}
