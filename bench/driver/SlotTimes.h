#pragma once

#include <QString>

// With --slot-times: how long each slot waited from its part's last byte written to its freedom
// (the completion step gave it back), and how long each part took from its hand-out to its last
// byte, heard from the engine's slot trace.
namespace SlotTimes {

// Starts listening; before the first part is handed out.
void listen();
// "slot_free_ms median=.. worst=.. parts=.." over every part of both slots so far, then
// "slot1_part_s" and "slot2_part_s" alike for each slot's parts.
QString summary();

} // namespace SlotTimes
