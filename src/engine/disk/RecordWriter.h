#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// Writes the job's records on a thread of its own, one after another in the order they were
// given: the window never waits for a disk whose sync waits for everyone else's data, and a
// later record never lands before an earlier one. Each write's end comes back as an event on
// the owner's thread, never inside the call that gave it. A mutex guards the queue between the
// two threads, since the writes must keep their order and a lock-free queue buys nothing here.
class RecordWriter : public QObject {
    Q_OBJECT
public:
    // One record's write; throws AppError when it cannot be made.
    using Write = std::function<void()>;
    // Its end: the error's message, or nothing when the record is on disk.
    using Done = std::function<void(const std::optional<QString> &error)>;

    explicit RecordWriter(QObject *parent = nullptr);
    // Writes what it was given, then ends.
    ~RecordWriter() override;
    RecordWriter(const RecordWriter &) = delete;
    RecordWriter &operator=(const RecordWriter &) = delete;

    // Queues `write`; `done` runs on this object's thread after it, in the order given.
    void write(Write write, Done done = {});
    // Every record given so far is on disk and its event delivered.
    bool settled() const { return m_unsettled == 0; }
    // Waits until every record given so far is on disk: the program ends, and its last record
    // must outlive it, or a step must not begin before the records are there. Their events
    // still come from the event loop, after the caller's step.
    void flush();

private:
    struct Job {
        Write write;
        Done done;
    };
    void run();
    void finished(const Done &done, const std::optional<QString> &error);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_queue;
    bool m_writing = false;
    bool m_closing = false;
    // Records given whose event has not run yet; owner's thread only.
    int m_unsettled = 0;
    std::thread m_thread;
};
