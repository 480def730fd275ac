#pragma once

#include <QString>

// With --slot-times: how long each slot waited from its part's last byte written to its freedom
// (the completion step gave it back), heard from the engine's slot trace.
namespace SlotTimes {

// Starts listening; before the first part is handed out.
void listen();
// "slot_free_ms median=.. worst=.. parts=..", over every part of both slots so far.
QString summary();

} // namespace SlotTimes
