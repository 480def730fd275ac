/*
 * One worker thread serves a slot for a single part: give() fills it and sets m_busy, run()
 * empties it and runs the step without the lock, and the cleared m_busy lets the next give(),
 * finish() or the destructor go on.
 */
#include "engine/disk/PartHandOver.h"

// The thread starts here, so m_thread is declared last: run() uses the mutex and flags at once.
PartHandOver::PartHandOver(std::function<void(int part)> step)
    : m_step(std::move(step)), m_thread([this] { run(); }) {}

PartHandOver::~PartHandOver() {
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void PartHandOver::give(int number, UniqueFd file) {
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    // Tested after the wait, so an error in part 3's step surfaces at give(4), or at finish() when
    // 3 was the last.
    if (m_error)
        std::rethrow_exception(m_error);
    UniqueFd handedOver = std::move(m_handedOver);
    m_given.emplace(number, std::move(file));
    m_busy = true;
    lock.unlock();
    m_changed.notify_all();
    // Freeing a removed file's room takes the file system a while: here it runs beside the
    // hand-over of the part just given, and before the next copy begins.
    handedOver.reset();
}

void PartHandOver::finish() {
    std::unique_lock lock(m_mutex);
    waitIdle(lock);
    m_handedOver.reset();
    if (m_error)
        std::rethrow_exception(m_error);
}

void PartHandOver::waitIdle(std::unique_lock<std::mutex> &lock) {
    m_changed.wait(lock, [this] { return !m_busy; });
}

void PartHandOver::run() {
    for (;;) {
        std::pair<int, UniqueFd> part;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_given || m_closing; });
            if (!m_given)
                return;
            part = std::move(*m_given);
            m_given.reset();
        }
        std::exception_ptr error;
        // Read without the lock, since no other thread writes m_error.
        if (!m_error) {
            try {
                m_step(part.first);
            } catch (...) {
                error = std::current_exception();
            }
        }
        {
            const std::lock_guard lock(m_mutex);
            if (error)
                m_error = error;
            // The file goes back open, so that the giving thread closes it.
            m_handedOver = std::move(part.second);
            m_busy = false;
        }
        m_changed.notify_all();
    }
}
