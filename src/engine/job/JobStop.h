#pragma once

#include "engine/job/JobCore.h"
#include "engine/job/JobStart.h"
#include "engine/job/StopMessage.h"

#include <optional>

// The stop: "Download beenden" (also to try a stop's record again), the tick that waits for both
// slots, the stop's record and its end on the window and for the desktop.
class JobStop {
public:
    JobStop(JobCore &core, JobStart &start);
    JobStop(const JobStop &) = delete;
    JobStop &operator=(const JobStop &) = delete;

    // The click. Throws AppError for the window's guard.
    void clicked();
    // The stop's tick: waits for both slots, then completes the stop.
    void CancelTimerTimer();
    // Both slots are free: the stop is recorded (a resumable one first on disk), then finished.
    void completeStop();

private:
    void stopClicked();
    // The stop's record is on disk, or `error` says why not.
    void stopRecorded(int first, const std::optional<QString> &error);
    void finishStop(int first);
    // What the line says and the desktop hears of the stop as it stands, `first` the first part
    // not complete.
    StopMessage stopMessageNow(int first) const;
    JobEnd endOfStop(const StopMessage &message) const;

    JobCore &m_core;
    JobStart &m_start;
    // The stop's record is on its way to the disk: the stop completes when it is there.
    bool m_stopRecording = false;
};
