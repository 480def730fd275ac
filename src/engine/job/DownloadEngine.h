#pragma once

#include "common/Settings.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobCore.h"
#include "engine/job/JobJoin.h"
#include "engine/job/JobPhase.h"
#include "engine/job/JobReport.h"
#include "engine/job/JobResume.h"
#include "engine/job/JobStart.h"
#include "engine/job/JobStop.h"
#include "engine/job/PartEvents.h"
#include "engine/job/RunnerReports.h"
#include "engine/plan/DownloadJob.h"

#include <QObject>

// Runs the one download of the program: the window's handlers, the job's phase and its queue of
// steps. Every event enters that queue (JobSteps) stamped with the job's generation and the
// phases it is meant for; what each kind of step does is the part's that owns it: the start
// (JobStart), the resume (JobResume), the stop (JobStop), the join (JobJoin) and what the part
// runner reports (RunnerReports), over the state they share (JobCore). Everything here runs on
// the UI thread. The button handlers throw AppError; the caller runs them guarded. The timer
// ticks guard themselves and show errors through the view.
class DownloadEngine : public QObject {
    Q_OBJECT
public:
    using Options = JobOptions;

    DownloadEngine(DownloadView &view, Settings &settings, QObject *parent = nullptr);
    DownloadEngine(DownloadView &view, Settings &settings, Options options,
                   QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers: closing never hangs.
    ~DownloadEngine() override;

    void btnStartClick() { m_start.clicked(); }
    void btnDownStopClick() { m_stop.clicked(); }
    // Resumes from the project file the window's open dialog chose.
    void btnProjectLoadClick(const QString &projectFile) { m_resume.clicked(projectFile); }

    // The window is closing: transfers are abandoned and the project file catches up; nothing
    // waits for a part.
    void windowClosing();
    // Safe from a signal handler: a running size probe gives up at once, so that a program asked
    // to end is not held by a silent server.
    void abortProbe();

    // What the part runner reports, once the step that learnt it is through: it enters the job's
    // order like every other event.
    void partsReported(const RunnerEvent &event) { m_reports.enter(event); }

    const DownloadJob &job() const { return m_core.job; }
    const PartQueue &parts() const { return m_core.parts(); }
    int finishedParts() const { return m_core.runner.finishedParts(); }
    JobPhase::Phase phase() const { return m_core.phase.phase(); }
    bool isBusy(int slot) const { return m_core.runner.isBusy(slot); }
    // Body bytes of parts received since the plan was made or resumed.
    qint64 bytesReceived() const { return m_core.runner.bytesReceived(); }

signals:
    // At every scheduler tick while the job holds (running, or stopping with parts in transfer),
    // and when its join begins.
    void jobActive(const JobActivity &activity);
    // Once, when the job has been joined or its stop has completed.
    void jobEnded(const JobEnd &end);

private:
    // The scheduler tick: judges the paths, keeps the record, then lets the runner hand out.
    void ThreadTimerTimer();
    void close();

    JobCore m_core;
    RunnerReports m_reports;
    JobStart m_start;
    JobResume m_resume;
    JobStop m_stop;
    JobJoin m_join;
};
