#pragma once

#include "common/PosixIo.h"

// An eventfd that stays readable once signalled: polled together with a socket, it wakes a
// blocked wait from any thread at once.
class WakeupEvent {
public:
    WakeupEvent();
    void signal();
    bool isSignalled() const;
    // Not signalled any more, until the next signal().
    void clear();
    int fd() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};
