#pragma once

#include "common/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/plan/DownloadJob.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobPhase.h"
#include "engine/evidence/LookSchedule.h"
#include "engine/job/PartEvents.h"
#include "engine/job/PlanGrowth.h"
#include "engine/job/RunnerLines.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/job/WholeFileClaim.h"
#include "engine/evidence/FreshLook.h"
#include "engine/plan/OpenEndPlan.h"
#include "engine/plan/PartQueue.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotProgress.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>
#include <optional>

// The parts in motion: the queue, both slots with their clients and workers, and the scheduler
// tick (ThreadTimer) that hands parts out. Turns what the workers bring back into PartEvents;
// decides nothing about the job. When fresh looks go out is LookSchedule's, how long a plan
// without a known size is PlanGrowth's, and which slot carries a whole file WholeFileClaim's.
// Runs on the UI thread, except the workers.
class PartRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpClient::TimeLimits limits;
        NumberSeparators separators;
        bool progressText = true;
    };

    PartRunner(DownloadView &view, const DownloadJob &job, PartEvents &events, Options options,
               PartQueue::Clock clock, QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers.
    ~PartRunner() override;

    const PartQueue &parts() const { return m_parts; }
    int finishedParts() const { return m_finishedParts; }
    bool isBusy(int slot) const { return m_slots[slot - 1]->busy.load(); }
    bool anyBusy() const { return isBusy(1) || isBusy(2); }
    // A server without ranges answers the parts with the whole resource.
    bool sendsWhole() const { return m_whole.sendsWhole(); }
    // An answer that did not fit the resource waits for a fresh look to judge it.
    bool lookPending() const { return m_looks.questionOpen(); }
    // Body bytes both slots received since the plan was made or resumed.
    qint64 bytesReceived() const;

    // A new plan, or a resumed one whose parts before `firstPart` are complete.
    void reset(int partCount, int firstPart, int finishedParts);
    void prepareClients(const JobEntries &entries, const Settings &settings);
    void setScheduler(JobPhase::Scheduler mode);
    // A stop: a transfer of the whole resource is dropped at once rather than waited for.
    void abandonWholeTransfers();
    // The window closes: every transfer is abandoned and no worker waits for the UI thread.
    void closing();

    void showOverallCount();
    // Both slot lines back to "Keine Aktion" when the job ends.
    void clearSlotLines();

private:
    void ThreadTimerTimer();
    // Runs `step` on the UI thread and waits for it, unless a closing program releases the worker.
    void callOver(const std::function<void()> &step);
    void noteBytesArrived();
    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    // The answer (or 416) for `part` (from 0) of a plan whose size nobody tells; false when it
    // contradicts the earlier ones, which puts the resource in question.
    bool answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte);
    // Transfers of parts from `partCount` (from 0) on are dropped: the plan no longer has them.
    void abandonPartsFrom(int partCount);
    // An answer did not fit the resource: the part fails on its path, and a fresh look is due.
    // Ends the job when the part's answers differed too often.
    void answerDiffered(DownloadSlot &slot, Discrepancies what, std::optional<int> retryAfter,
                        const QString &cause, const QString &detail);
    // Starts the fresh look LookSchedule asks for, if any.
    void startLookIfDue();
    void lookFinished(DownloadSlot &slot, const FreshLook::Result &result);
    void takeWholeResource(DownloadSlot &slot);
    // A free slot's line: why its path rests, or "Keine Aktion".
    void showIdleSlot(DownloadSlot &slot);
    // Shows a slot's progress text, then lets the next report through.
    void showProgressText(int slot, const QString &text);
    void guarded(const std::function<void()> &handler);

    DownloadView &m_view;
    RunnerLines m_lines;
    const DownloadJob &m_job;
    PartEvents &m_events;
    const Options m_options;
    PartQueue m_parts;
    int m_finishedParts = 0;
    // Admits one progress or completion update at a time.
    std::atomic<bool> ProgressGate{true};
    SlotProgress m_progress;
    std::array<std::unique_ptr<DownloadSlot>, 2> m_slots;
    LookSchedule m_looks;
    PlanGrowth m_growth;
    WholeFileClaim m_whole;
    QTimer ThreadTimer;
    JobPhase::Scheduler m_mode = JobPhase::Scheduler::Off;
    // A tick's error box is up: the ticks that come meanwhile are skipped, never lost for good.
    bool m_inTick = false;
    // Workers waiting for their completion step stop waiting: the UI thread will not run it.
    std::atomic<bool> m_releaseWorkers{false};
};
