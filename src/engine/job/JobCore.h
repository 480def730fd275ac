#pragma once

#include "common/Settings.h"
#include "engine/disk/DiskRoom.h"
#include "engine/evidence/EvidencePolicy.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobFiles.h"
#include "engine/job/JobPhase.h"
#include "engine/job/JobReport.h"
#include "engine/job/JobSteps.h"
#include "engine/job/PartEvents.h"
#include "engine/job/PartRunner.h"
#include "engine/job/SizeProbe.h"
#include "engine/plan/DownloadJob.h"
#include "engine/progress/NumberMask.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

// How the one job runs; the defaults are the program's.
struct JobOptions {
    HttpClient::TimeLimits limits;
    NumberSeparators separators = systemSeparators();
    // Off only to measure what building the progress texts costs.
    bool progressText = true;
    // No byte over either path for this long while parts wait: the job gives up.
    std::int64_t giveUpMs = JobPhase::DefaultGiveUpMs;
    // Where the free room on the disk is learnt.
    FreeRoomSource freeRoom = freeRoomAt;
    // How long one fresh look at the resource may take.
    std::chrono::milliseconds lookDeadline = EvidencePolicy::DefaultLookDeadline;
};

// What the steps of the one job share: the window, the settings, the job and its phase, the
// queue of steps, the job's files, the size probe, the parts in motion and the three timers,
// with the moves that more than one kind of step makes (the timers and the lock after a phase
// change, the records while the parts come in, the stop's beginning, what the desktop hears).
// Holds no step of its own; everything here runs on the UI thread.
class JobCore {
public:
    // `owner` is the context of the queued calls; the runner's reports go to `reported`.
    JobCore(QObject &owner, DownloadView &view, Settings &settings, JobOptions options,
            PartRunner::Report reported);
    JobCore(const JobCore &) = delete;
    JobCore &operator=(const JobCore &) = delete;

    QObject &owner;
    DownloadView &view;
    Settings &settings;
    const JobOptions options;
    DownloadJob job;
    JobPhase phase;
    JobSteps steps;
    JobFiles files;
    SizeProbe probe;
    PartRunner runner;
    QTimer ThreadTimer;
    QTimer ReadyTimer;
    QTimer CancelTimer;
    // What the desktop hears: the job's activity at every tick, its end once.
    std::function<void(const JobActivity &)> activityHeard;
    std::function<void(const JobEnd &)> endHeard;
    // The desktop heard the end of the job under way.
    bool endAnnounced = false;

    static QString stopWaitingText() { return QStringLiteral("Warten auf beenden der Threads..."); }

    const PartQueue &parts() const { return runner.parts(); }
    // The phase changed: the timers it runs are on, the others off; a lock it does not hold is
    // released.
    void applyPhase();
    // An output whose place cannot take the file is refused before the first byte, with the
    // error the join would meet at its end; the status line's details say which file and what
    // to do.
    void refuseUnwritableOutput(const QString &outputFile);
    // Refuses a download of `size` bytes (-1: not known, not checked) into `outputFile` that the
    // disk cannot hold, when `bytesHeld` of it are on the disk already.
    void checkRoomFor(const QString &outputFile, int partSizeMB, qint64 size,
                      qint64 bytesHeld) const;
    // Both records take the plan as it stands now; a record that cannot be written stops the job.
    void recordPlan();
    // Line 5 follows the first incomplete part: now when `force`, else at most every 2 s.
    void keepRecord(bool force);
    // The same while parts come in; a record that cannot be written stops the job.
    void keepRecordWhileRunning();
    // A record's end that stops the job when the record could not be written.
    JobFiles::Recorded giveUpUnrecorded();
    // The job cannot go on: the stop begins as after "Download beenden", with the reason.
    void giveUp(StopReason reason, const QString &text);
    void beginStop();
    // What the desktop is told of the job now.
    JobActivity activity(bool joining) const;
    void tellActive(bool joining) { activityHeard(activity(joining)); }
    // The job's end for the desktop, once: a stop whose record fails ends the job's activity
    // already, and its later completion says nothing more.
    void announceEnd(const JobEnd &end);
};
