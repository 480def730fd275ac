/*
 * Runs the job's steps one at a time. Queued steps pass through drain, a click on an idle queue
 * runs directly, and close cuts in ahead of both; m_running keeps them from overlapping. Texts
 * that runGuarded reports gather in m_errors until showErrors takes them.
 */
#include "engine/job/JobSteps.h"

#include "common/ErrorBox.h"

#include <QScopeGuard>
#include <QtDebug>
#include <utility>

bool JobSteps::stale(const Stamp &stamp) const {
    // Both must hold: a step stamped in generation 3 is dropped in generation 4 even if its phase
    // fits.
    if (stamp.generation == m_generation && stamp.expects.contains(m_phase.phase()))
        return false;
    qDebug("JobSteps: %s dropped (its job %llu, now %llu; phase %d)", stamp.what,
           static_cast<unsigned long long>(stamp.generation),
           static_cast<unsigned long long>(m_generation), int(m_phase.phase()));
    return true;
}

void JobSteps::enter(const Stamp &stamp, Step step) {
    m_queue.push_back({stamp, std::move(step)});
    drain();
}

bool JobSteps::click(const Stamp &stamp, const Step &step) {
    if (m_running) {
        enter(stamp, step);
        return false;
    }
    if (stale(stamp))
        return true;
    m_running = true;
    try {
        step();
    } catch (...) {
        // The steps the click queued still run; its own error goes to the caller.
        m_running = false;
        drain();
        throw;
    }
    // Cleared before drain, which otherwise returns at once and leaves the steps queued meanwhile
    // waiting.
    m_running = false;
    drain();
    return true;
}

void JobSteps::close(const Stamp &stamp, const Step &step) {
    if (stale(stamp))
        return;
    // The close may interrupt a running step, so the old value is put back, not false.
    const bool running = std::exchange(m_running, true);
    const auto restore = qScopeGuard([&] { m_running = running; });
    runGuarded([this](const QString &text) { m_errors << text; }, step);
}

void JobSteps::drain() {
    if (m_running)
        return;
    m_running = true;
    {
        const auto done = qScopeGuard([this] { m_running = false; });
        while (!m_queue.empty()) {
            Entry entry = std::move(m_queue.front());
            m_queue.pop_front();
            // Judged at its turn, because an earlier step may have changed phase or generation.
            if (stale(entry.stamp))
                continue;
            runGuarded([this](const QString &text) { m_errors << text; }, entry.step);
        }
    }
    showErrors();
}

void JobSteps::showErrors() {
    if (m_boxUp)
        return;
    m_boxUp = true;
    const auto done = qScopeGuard([this] { m_boxUp = false; });
    // A box runs an event loop of its own: what enters meanwhile runs in it, in order, and its
    // errors are shown after this one.
    while (!m_errors.isEmpty())
        m_view.showError(m_errors.takeFirst());
}
