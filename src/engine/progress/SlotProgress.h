#pragma once

#include "common/TickCount.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotTransfer.h"

#include <QString>
#include <cstdint>
#include <functional>

// The progress reports of both slots, made on their workers' threads while a part arrives.
// At most one text of a slot is in flight (the slot's gate, which its line opens again once it
// can take the next text), so a fast transfer neither floods the window nor waits for it: each
// line changes at the pace at which the window shows it, whatever the other slot's bytes do.
class SlotProgress {
public:
    // Hands a slot's text to the UI thread without waiting for it.
    using Post = std::function<void(int slot, QString text)>;
    using Clock = std::function<std::uint32_t()>;

    SlotProgress(NumberSeparators separators, Post post, Clock clock = tickCount);

    // The start of a body with its announced size.
    void HTTPWorkBegin(SlotTransfer &slot, qint64 announced);
    // The bytes of the body received so far.
    void HTTPWork(SlotTransfer &slot, qint64 received);

private:
    const NumberSeparators m_separators;
    const Post m_post;
    const Clock m_clock;
};
