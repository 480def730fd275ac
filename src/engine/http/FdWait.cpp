#include "engine/http/FdWait.h"

#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace {

constexpr qint64 WhileWaitingEveryMs = 50;

} // namespace

FdWaitResult waitForFd(int fd, short events, const WaitWatch &watch,
                       std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Before every poll, so that a trickle of bytes cannot keep it from being called.
        if (watch.whileWaiting)
            watch.whileWaiting();
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // poll() takes an int; a day is far beyond any limit of the client.
        const qint64 longest = watch.whileWaiting ? WhileWaitingEveryMs : 86400000;
        const int timeoutMs = static_cast<int>(std::clamp<qint64>(left.count(), 0, longest));
        pollfd fds[2] = {{fd, events, 0}, {watch.abortFd, POLLIN, 0}};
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
