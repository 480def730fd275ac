#pragma once

// Moments on a slot's path that the benchmarks time: the tick has handed the slot a part, the
// worker has written the part's last byte, and the completion step has given the slot back.
// Nobody listens unless a benchmark sets a listener; the program itself never does, and then a
// moment costs one atomic load.
namespace SlotTrace {

enum class Moment { HandedOut, LastByteWritten, Free };

// Called on the thread where the moment happens: the worker's for LastByteWritten, the UI
// thread for the others. It must be cheap and must not block.
using Listener = void (*)(int slot, Moment moment);

void setListener(Listener listener);
void note(int slot, Moment moment);

} // namespace SlotTrace
