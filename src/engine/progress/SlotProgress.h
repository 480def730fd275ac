#pragma once

#include "common/TickCount.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotTransfer.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

// The progress reports of both slots, made on their workers' threads while a part arrives.
// At most one text is in flight for both slots together (the shared gate, which the window
// opens again once it has shown the text), so a fast transfer neither floods the window nor
// waits for it: the lines change at the pace at which the window shows them.
class SlotProgress {
public:
    // Hands a slot's text to the UI thread without waiting for it.
    using Post = std::function<void(int slot, QString text)>;
    using Clock = std::function<std::uint32_t()>;

    SlotProgress(std::atomic<bool> &gate, NumberSeparators separators, Post post,
                 Clock clock = tickCount);

    // The start of a body with its announced size.
    void HTTPWorkBegin(SlotTransfer &slot, qint64 announced);
    // The bytes of the body received so far.
    void HTTPWork(SlotTransfer &slot, qint64 received);

private:
    std::atomic<bool> &m_gate;
    const NumberSeparators m_separators;
    const Post m_post;
    const Clock m_clock;
};
