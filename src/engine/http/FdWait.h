#pragma once

#include <chrono>

enum class FdWaitResult {
    Ready,
    TimedOut,
    Aborted,
    Failed, // poll() failed; errno tells why
};

// Waits until `fd` is ready for `events`, the abort event `abortFd` is signalled or `deadline`
// has passed. An abort wins over readiness: a program that is closing does not go on.
FdWaitResult waitForFd(int fd, short events, int abortFd,
                       std::chrono::steady_clock::time_point deadline);
