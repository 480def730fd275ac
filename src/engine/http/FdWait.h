#pragma once

#include <chrono>
#include <functional>

enum class FdWaitResult {
    Ready,
    TimedOut,
    Aborted,
    Failed, // poll() failed; errno tells why
};

// What every wait of a request watches besides its own descriptor.
struct WaitWatch {
    int abortFd = -1; // the client's abort event: ends the wait at once
    // When set, called as the wait begins and about every 50 ms while it lasts, on the waiting
    // thread; it may signal the abort event.
    std::function<void()> whileWaiting;
};

// Waits until `fd` is ready for `events`, the abort event is signalled or `deadline` has
// passed. An abort wins over readiness: a program that is closing does not go on.
FdWaitResult waitForFd(int fd, short events, const WaitWatch &watch,
                       std::chrono::steady_clock::time_point deadline);
