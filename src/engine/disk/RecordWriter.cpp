/*
 * Records pass from write() through m_queue to run(), which makes them one at a time outside the
 * lock and posts each result to finished() on the owner's thread. m_unsettled falls only there, so
 * it can still be above zero when flush() returns.
 */
#include "engine/disk/RecordWriter.h"

#include "common/AppError.h"

#include <QMetaObject>
#include <exception>

RecordWriter::RecordWriter(QObject *parent) : QObject(parent), m_thread([this] { run(); }) {}

RecordWriter::~RecordWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void RecordWriter::write(Write write, Done done) {
    ++m_unsettled;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::move(write), std::move(done)});
    }
    m_changed.notify_all();
}

void RecordWriter::flush() {
    std::unique_lock lock(m_mutex);
    // The job being written has already left the queue, so an empty queue alone does not mean it
    // is done.
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_writing; });
}

void RecordWriter::finished(const Done &done, const std::optional<QString> &error) {
    // Counted down first, so the last record's `done` already finds settled() true.
    --m_unsettled;
    if (done)
        done(error);
}

void RecordWriter::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return !m_queue.empty() || m_closing; });
            // Closing ends the loop only once the queue is empty.
            if (m_queue.empty())
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_writing = true;
        }
        std::optional<QString> error;
        try {
            job.write();
        } catch (const AppError &e) {
            error = e.message();
        } catch (const std::exception &e) {
            error = QString::fromLocal8Bit(e.what());
        }
        // Posted before m_writing is cleared: when flush() returns, the events are already
        // waiting.
        QMetaObject::invokeMethod(
            this, [this, done = std::move(job.done), error] { finished(done, error); },
            Qt::QueuedConnection);
        {
            std::lock_guard lock(m_mutex);
            m_writing = false;
        }
        m_changed.notify_all();
    }
}
