#include "engine/http/WakeupEvent.h"

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <unistd.h>

WakeupEvent::WakeupEvent() : m_fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!m_fd.valid())
        throw std::runtime_error("eventfd failed");
}

void WakeupEvent::signal() {
    const eventfd_t one = 1;
    // The counter only grows; a full counter (EAGAIN) is signalled already.
    [[maybe_unused]] const auto written = ::write(m_fd.get(), &one, sizeof one);
}

bool WakeupEvent::isSignalled() const {
    pollfd p{m_fd.get(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void WakeupEvent::clear() {
    eventfd_t value = 0;
    [[maybe_unused]] const auto read = ::read(m_fd.get(), &value, sizeof value);
}
