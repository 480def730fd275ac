#include "engine/job/WindowWait.h"

#include <utility>

void WindowWait::ask(const char *what, JobSteps::Phases expects, Wait wait, End end) {
    m_what = what;
    m_expects = expects;
    m_wait = std::move(wait);
    m_end = std::move(end);
    m_due = true;
    // A click that waited behind another step has its wait once the queue is idle.
    later();
}

void WindowWait::later() {
    QMetaObject::invokeMethod(
        &m_context, [this] { m_view.guarded([this] { runIfDue(); }); }, Qt::QueuedConnection);
}

bool WindowWait::giveUp() {
    return std::exchange(m_due, false);
}

void WindowWait::runIfDue() {
    if (!m_due || m_waiting)
        return;
    if (m_steps.busy()) {
        later();
        return;
    }
    const JobSteps::Stamp stamp = m_steps.stamp(m_what, m_expects);
    const End end = m_end;
    std::exception_ptr error;
    m_waiting = true;
    try {
        m_wait();
    } catch (...) {
        error = std::current_exception();
    }
    m_waiting = false;
    m_due = false;
    m_steps.click(stamp, [end, error] { end(error); });
}
