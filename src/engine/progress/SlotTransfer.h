#pragma once

#include <QtGlobal>
#include <cstdint>

// What the progress text of one slot needs to know of the body in transfer. The slot's owner
// sets `startTick` while the slot is free; the rest belongs to the worker that reports.
struct SlotTransfer {
    explicit SlotTransfer(int number) : number(number) {}

    const int number;
    // Tick count when the part was started.
    double startTick = 0;
    // Announced size of the current body.
    qint64 total = 0;
};
