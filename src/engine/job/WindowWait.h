#pragma once

#include "engine/job/DownloadView.h"
#include "engine/job/JobSteps.h"

#include <QObject>
#include <exception>
#include <functional>

// A wait on the window's thread that a step asks for (the start's size probe, the resume's look):
// it runs once no step of the job's queue runs, never inside one, so that a stop or a close that
// the window lets through meanwhile is a step of its own. Its end enters the queue as a step
// stamped as the wait began: a stop or a close meanwhile makes it stale, and it is dropped.
class WindowWait {
public:
    // What the wait does; an error it throws is handed to its end.
    using Wait = std::function<void()>;
    using End = std::function<void(std::exception_ptr error)>;

    WindowWait(QObject &context, DownloadView &view, JobSteps &steps)
        : m_context(context), m_view(view), m_steps(steps) {}
    WindowWait(const WindowWait &) = delete;
    WindowWait &operator=(const WindowWait &) = delete;

    // Asks for `wait`, whose end is the step `end`, meant for the phases `expects`. It runs from
    // the event loop, or at once from runIfDue() when no step runs.
    void ask(const char *what, JobSteps::Phases expects, Wait wait, End end);
    // Runs the wait asked for, unless a step runs now or it was given up. An error of its end
    // goes to the caller.
    void runIfDue();
    // Whether the window's thread waits in it now.
    bool waiting() const { return m_waiting; }
    // The wait asked for, or under way, brings nothing any more: whether there was one.
    bool giveUp();

private:
    void later();

    QObject &m_context;
    DownloadView &m_view;
    JobSteps &m_steps;
    const char *m_what = "";
    JobSteps::Phases m_expects{};
    Wait m_wait;
    End m_end;
    bool m_due = false;
    bool m_waiting = false;
};
