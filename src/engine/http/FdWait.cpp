#include "engine/http/FdWait.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <poll.h>

FdWaitResult waitForFd(int fd, short events, int abortFd,
                       std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll() takes an int; a day is far beyond any limit of the client.
        const int timeoutMs = static_cast<int>(std::clamp<qint64>(left.count(), 0, 86400000));
        pollfd fds[2] = {{fd, events, 0}, {abortFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return FdWaitResult::Failed;
        if (fds[1].revents != 0)
            return FdWaitResult::Aborted;
        if (ready > 0)
            return FdWaitResult::Ready;
        // poll() may wake a little early on a coarse clock; only a passed deadline counts.
        if (std::chrono::steady_clock::now() >= deadline)
            return FdWaitResult::TimedOut;
    }
}
