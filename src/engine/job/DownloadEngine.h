#pragma once

#include "common/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadJob.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobPhase.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/parts/JobFile.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotProgress.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <array>
#include <exception>
#include <functional>
#include <memory>

// Runs the one download of the program: start and size probe, the scheduler handing parts to
// the two slots, the join, stop and resume. Everything but the workers runs on the UI thread.
// The button handlers throw AppError; the caller runs them guarded. The timer ticks guard
// themselves and show errors through the view.
class DownloadEngine : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpClient::TimeLimits limits;
        NumberSeparators separators = systemSeparators();
        // Off only to measure what building the progress texts costs.
        bool progressText = true;
        // No byte over either path for this long while parts wait: the job gives up.
        std::int64_t giveUpMs = JobPhase::DefaultGiveUpMs;
    };

    DownloadEngine(DownloadView &view, Settings &settings, QObject *parent = nullptr);
    DownloadEngine(DownloadView &view, Settings &settings, Options options,
                   QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers: closing never hangs.
    ~DownloadEngine() override;

    void btnStartClick();
    void btnDownStopClick();
    // Resumes from the project file the window's open dialog chose.
    void btnProjectLoadClick(const QString &projectFile);

    // The window is closing: transfers are abandoned and the project file catches up; nothing
    // waits for a part.
    void windowClosing();
    // Safe from a signal handler: a running size probe gives up at once, so that a program asked
    // to end is not held by a silent server.
    void abortProbe();

    const DownloadJob &job() const { return m_job; }
    JobPhase::Phase phase() const { return m_phase.phase(); }
    bool isBusy(int slot) const { return m_slots[slot - 1]->busy.load(); }

    // Called by a worker on its own thread: runs PartFinished on the UI thread and waits for it.
    void finishPart(DownloadSlot &slot, const PartOutcome &outcome);

private:
    // Start and plan.
    void probeSize();
    void CheckHTTPWorkBegin(qint64 size);
    void prepareSlotClients(const JobEntries &entries);
    void WriteProjectFile(int partsHandedOut);
    // The job file's record of this job, with nothing joined yet.
    JobRecord jobRecord() const;
    // The job file in the part folder: whose parts these are, of which resource, how far a join
    // got.
    void writeJobRecord();
    // Refuses a download of `size` bytes (-1: not known, not checked) into `outputFile` that the
    // disk cannot hold.
    void checkRoomFor(const QString &outputFile, int partSizeMB, qint64 size) const;
    // Line 5 follows the first incomplete part: now when `force`, else at most every 2 s.
    void keepRecord(bool force);

    // Scheduler and workers.
    void ThreadTimerTimer();
    // Workers counted body bytes since the last tick: some path still delivers.
    void noteBytesArrived();
    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    // An answer told the resource's size: a plan made without one grows to cover it.
    void learnSize(qint64 size);
    // An answer told more of the resource (its ETag, say): the job file keeps it.
    void learnIdentity(const ResourceIdentity &seen);
    // A 200 with the whole resource answered a plan of several parts: it becomes one part.
    void takeWholeResource(DownloadSlot &slot);
    // A free slot's line: why its path rests, or "Keine Aktion".
    void showIdleSlot(DownloadSlot &slot);
    void showOverallCount();

    // Shows a slot's progress text, then lets the next report through.
    void showProgressText(int slot, const QString &text);

    // Join.
    void ReadyTimerTimer();
    // The join's thread ended: the job is done, or it stops with the join's error.
    void joinFinished();
    void stopAfterFailedJoin(StopReason reason, const QString &text);

    // Stop.
    // The job cannot go on: the stop begins as after "Download beenden", with the reason.
    void giveUp(StopReason reason, const QString &text);
    void beginStop();
    void CancelTimerTimer();
    void completeStop();

    void resetJobRun();
    // Both slot lines back to "Keine Aktion" when the job ends.
    void clearSlotLines();
    void guarded(const std::function<void()> &handler);

    DownloadView &m_view;
    Settings &m_settings;
    const Options m_options;
    DownloadJob m_job;
    JobPhase m_phase;
    // The client of the size probe; a new one for every probe, so that one given up for an end
    // request leaves none behind.
    std::unique_ptr<HttpClient> CheckHTTP;
    std::atomic<HttpClient *> m_probeInFlight{nullptr};
    SlotProgress m_progress;
    std::array<std::unique_ptr<DownloadSlot>, 2> m_slots;
    QTimer ThreadTimer;
    QTimer ReadyTimer;
    QTimer CancelTimer;
    std::exception_ptr m_planError;
    // The slot over which a server without ranges sends the whole file; 0 while it sends parts.
    int m_wholeResourceSlot = 0;
    // The join's copy runs here; the UI thread learns of its end through `finished`.
    std::unique_ptr<QThread> m_joinThread;
    std::atomic<bool> m_joinCancel{false};
    // Written by the join's thread before it ends, read on the UI thread after.
    QString m_joinError;
    // Workers waiting for their completion step stop waiting: the UI thread will not run it.
    std::atomic<bool> m_releaseWorkers{false};
};
