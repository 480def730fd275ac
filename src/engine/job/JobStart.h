#pragma once

#include "engine/job/JobCore.h"
#include "engine/job/WindowWait.h"

#include <exception>
#include <optional>

// "Download starten": the entries checked and the part folder taken, then the size probe, which
// waits on the window's thread outside every step of the queue (a stop and a close get through
// and are steps of their own), then the plan made from what it brought, as a step stamped before
// the wait; the plan runs once its first record is on disk.
class JobStart {
public:
    explicit JobStart(JobCore &core);
    JobStart(const JobStart &) = delete;
    JobStart &operator=(const JobStart &) = delete;

    // The click. Throws AppError for the window's guard.
    void clicked();
    // A stop while the probe is due or waits: the probe gives up at once, and true when it was
    // due; the stop then gives the start up with startFailed().
    bool stopDuringProbe();
    // The window closes: whether a probe was due or under way, whose files are to be given up.
    bool closing() { return m_wait.giveUp(); }
    // The start ended before a plan: the folder's lock goes, and a folder the start made.
    void startFailed();

private:
    void beginStart();
    void probeEnded(std::exception_ptr error);
    // The first record of a new plan is on disk, or `error` says why not; `note` goes to the
    // overall line when the plan runs.
    void planRecorded(const std::optional<QString> &error, const QString &note);

    JobCore &m_core;
    // The folder's record as the start found it.
    std::optional<JobRecord> m_earlier;
    WindowWait m_wait;
    ProbedResource m_probed;
};
