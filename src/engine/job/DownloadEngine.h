#pragma once

#include "common/Settings.h"
#include "engine/disk/DiskRoom.h"
#include "engine/disk/PartFolderCheck.h"
#include "engine/evidence/ResumeLook.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobFiles.h"
#include "engine/job/JobPhase.h"
#include "engine/job/JobReport.h"
#include "engine/job/JobSteps.h"
#include "engine/job/JoinRunner.h"
#include "engine/job/PartEvents.h"
#include "engine/job/PartRunner.h"
#include "engine/job/SizeProbe.h"
#include "engine/job/StopMessage.h"
#include "engine/plan/DownloadJob.h"
#include "engine/progress/NumberMask.h"
#include "storage/ProjectFile.h"

#include <QObject>
#include <QTimer>
#include <exception>
#include <functional>
#include <optional>

// Runs the one download of the program: the window's handlers, the job's phase and what the
// window shows. The work is done by the parts it holds, each the one owner of its state: the
// job's files and lock (JobFiles), the size probe (SizeProbe), the parts in motion (PartRunner)
// and the join (JoinRunner). Everything here runs on the UI thread. The button handlers throw
// AppError; the caller runs them guarded. The timer ticks guard themselves and show errors
// through the view.
class DownloadEngine : public QObject, private PartEvents {
    Q_OBJECT
public:
    struct Options {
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
    const PartQueue &parts() const { return m_runner.parts(); }
    int finishedParts() const { return m_runner.finishedParts(); }
    JobPhase::Phase phase() const { return m_phase.phase(); }
    bool isBusy(int slot) const { return m_runner.isBusy(slot); }
    // Body bytes of parts received since the plan was made or resumed.
    qint64 bytesReceived() const { return m_runner.bytesReceived(); }

signals:
    // At every scheduler tick while the job holds (running, or stopping with parts in transfer),
    // and when its join begins.
    void jobActive(const JobActivity &activity);
    // Once, when the job has been joined or its stop has completed.
    void jobEnded(const JobEnd &end);

public:
    // What the part runner reports, once the step that learnt it is through: it enters the job's
    // order like every other event.
    void partsReported(const RunnerEvent &event) override;

private:
    void report(const PartEvent::AllHandedOut &);
    void report(const PartEvent::PartComplete &);
    void report(const PartEvent::IdentitySeen &event);
    void report(const PartEvent::PlanGrew &event);
    void report(const PartEvent::PlanBecameOne &);
    void report(const PartEvent::PartsDropped &event);
    void report(const PartEvent::LookNote &event);
    void report(const PartEvent::JobCannotGoOn &event);

    // What a wait on the window's thread brought: a value or the error that ended it.
    template <typename T> struct WaitEnd {
        std::optional<T> value;
        std::exception_ptr error;
    };
    // Which wait on the window's thread a start or a resume needs before its next step.
    enum class Wait { None, Probe, ResumeLook };
    // What a resume found on disk before its look at the server.
    struct ResumeFound {
        ProjectFileData data;
        std::optional<JobRecord> record;
        HeldParts held;
        // Nothing of the job is left on disk: the plan is made anew from the server.
        bool anew = false;
    };

    // The start's steps: the click's checks and the folder taken, the size probe outside every
    // step, and what the probe brought.
    void beginStart();
    void probeIfDue();
    void probeEnded(const WaitEnd<ProbedResource> &end);
    // The resume's steps: the project file read and the folder checked, the look (or the probe,
    // for a plan made anew) outside every step, and the plan it runs with.
    void beginResume(const QString &path);
    void lookIfDue();
    void resumeLooked(const WaitEnd<ResumeLook::Verdict> &end);
    // The wait that a step asked for runs from the event loop, once no step runs.
    void waitLater();
    void waitIfDue();
    void stopClicked();
    void close();

    // Parts the disk could not keep after their slots were free.
    void partsLost(const std::vector<int> &numbers, const QString &error);
    // The scheduler tick: judges the paths, keeps the record, then lets the runner hand out.
    void ThreadTimerTimer();
    // The phase changed: the timers it runs are on, the others off; a lock it does not hold is
    // released.
    void applyPhase();
    // The first record of a new plan is on disk, or `error` says why not; `note` goes to the
    // overall line when the plan runs.
    void planRecorded(const std::optional<QString> &error, const QString &note);
    void startFailed();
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

    void ReadyTimerTimer();
    void joinFinished(const JoinOutcome &outcome);
    void stopAfterFailedJoin(const QString &text);
    void partDamagedAtJoin(const JoinOutcome &outcome);

    // The job cannot go on: the stop begins as after "Download beenden", with the reason.
    void giveUp(StopReason reason, const QString &text);
    void beginStop();
    void CancelTimerTimer();
    // Both slots are free: the stop is recorded (a resumable one first on disk), then finished.
    void completeStop();
    // The stop's record is on disk, or `error` says why not.
    void stopRecorded(int first, const std::optional<QString> &error);
    void finishStop(int first);
    // What the line says and the desktop hears of the stop as it stands, `first` the first part
    // not complete.
    StopMessage stopMessageNow(int first) const;
    JobEnd endOfStop(const StopMessage &message) const;
    // A record's end that stops the job when the record could not be written.
    JobFiles::Recorded giveUpUnrecorded();

    // What the desktop is told of the job now.
    JobActivity activity(bool joining) const;
    // The job's end for the desktop, once: a stop whose record fails ends the job's activity
    // already, and its later completion says nothing more.
    void announceEnd(const JobEnd &end);

    DownloadView &m_view;
    Settings &m_settings;
    const Options m_options;
    DownloadJob m_job;
    JobPhase m_phase;
    JobSteps m_steps;
    JobFiles m_files;
    SizeProbe m_probe;
    ResumeLook m_resumeLook;
    PartRunner m_runner;
    JoinRunner m_join;
    QTimer ThreadTimer;
    QTimer ReadyTimer;
    QTimer CancelTimer;
    Wait m_wait = Wait::None;
    // The window's thread waits for the probe or the look.
    bool m_waiting = false;
    // The folder's record as the start found it.
    std::optional<JobRecord> m_earlier;
    ResumeFound m_resume;
    // The desktop heard the end of the job under way.
    bool m_endAnnounced = false;
    // The stop's record is on its way to the disk: the stop completes when it is there.
    bool m_stopRecording = false;
};
