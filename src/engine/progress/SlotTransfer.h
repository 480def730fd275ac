#pragma once

#include <QtGlobal>
#include <atomic>
#include <cstdint>

// What the progress text of one slot needs to know of the body in transfer. The slot's owner
// sets `startTick` while the slot is free; `total` belongs to the worker that reports; the gate
// is shared by the worker, the slot's line and the completion step.
struct SlotTransfer {
    explicit SlotTransfer(int number) : number(number) {}

    const int number;
    // Tick count when the part was started.
    double startTick = 0;
    // Announced size of the current body.
    qint64 total = 0;
    // The slot's progress gate. Open: the next report may become a text. A report that passes
    // closes it, the slot's line opens it again once it can take the next text, and a part's
    // completion step holds it closed while it changes the overall count.
    std::atomic<bool> gate{true};
};
