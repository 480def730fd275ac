#include "engine/job/SlotTrace.h"

#include <atomic>

namespace {
std::atomic<SlotTrace::Listener> listener{nullptr};
} // namespace

void SlotTrace::setListener(Listener l) {
    listener.store(l);
}

void SlotTrace::note(int slot, Moment moment) {
    if (const Listener l = listener.load(std::memory_order_relaxed))
        l(slot, moment);
}
