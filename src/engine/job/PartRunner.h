#pragma once

#include "common/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadJob.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobPhase.h"
#include "engine/job/PartEvents.h"
#include "engine/job/ResourceWatch.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/parts/FreshLook.h"
#include "engine/parts/OpenEndPlan.h"
#include "engine/parts/PartQueue.h"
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
// decides nothing about the job. Runs on the UI thread, except the workers.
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

    const DownloadJob &job() const { return m_job; }
    const PartQueue &parts() const { return m_parts; }
    int finishedParts() const { return m_finishedParts; }
    bool isBusy(int slot) const { return m_slots[slot - 1]->busy.load(); }
    bool anyBusy() const { return isBusy(1) || isBusy(2); }
    // A server without ranges answers the parts with the whole resource.
    bool sendsWhole() const { return m_sendsWhole; }
    // An answer that did not fit the resource waits for a fresh look to judge it.
    bool lookPending() const { return m_watch.questionOpen(); }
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

    // Called by a worker on its own thread: runs PartFinished on the UI thread and waits for it.
    void finishPart(DownloadSlot &slot, const PartOutcome &outcome);
    // The same for a fresh look's worker.
    void finishLook(DownloadSlot &slot, const FreshLook::Result &result);
    // Called by a worker when a head brings the whole resource: whether this slot carries it.
    // The first slot to ask does, and the other slot's transfer is dropped at once.
    bool claimWholeResource(DownloadSlot &slot);

private:
    void ThreadTimerTimer();
    // Runs `step` on the UI thread and waits for it, unless a closing program releases the worker.
    void callOver(const std::function<void()> &step);
    void noteBytesArrived();
    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    void learnSize(qint64 size);
    // The answer (or 416) for `part` (from 0) of a plan whose size nobody tells; false when it
    // contradicts the earlier ones.
    bool answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte);
    // The resource ends before part `partCount` (from 0): the parts beyond go, also in transfer.
    void dropPartsFrom(int partCount);
    // An answer did not fit the resource: the part fails on its path, and a fresh look is due.
    PartQueue::Verdict answerDiffered(DownloadSlot &slot, Discrepancies what,
                                      std::optional<int> retryAfter, const QString &cause);
    // Starts a fresh look when one is wanted and a slot may take it: the other slot's path when
    // it is free, the slot whose answer differed once its rest is over.
    void startLookIfDue();
    std::optional<ByteSample> sampleForLook(int which) const;
    void lookFinished(DownloadSlot &slot, const FreshLook::Result &result);
    void takeWholeResource(DownloadSlot &slot);
    // A free slot's line: why its path rests, or "Keine Aktion".
    void showIdleSlot(DownloadSlot &slot);
    // Shows a slot's progress text, then lets the next report through.
    void showProgressText(int slot, const QString &text);
    void guarded(const std::function<void()> &handler);

    DownloadView &m_view;
    const DownloadJob &m_job;
    PartEvents &m_events;
    const Options m_options;
    PartQueue m_parts;
    int m_finishedParts = 0;
    // The highest part (from 0) complete on disk, -1 when none is.
    int m_lastComplete = -1;
    // The slot (from 0) whose answer last differed: a look goes over the other one first.
    int m_differedOn = 0;
    ResourceWatch m_watch;
    // A plan whose size nobody tells; made at its first answer.
    std::optional<OpenEndPlan> m_openEnd;
    // The slot (from 1) that carries the whole resource from a server without ranges; 0: none.
    std::atomic<int> m_wholeClaimedBy{0};
    // Admits one progress or completion update at a time.
    std::atomic<bool> ProgressGate{true};
    SlotProgress m_progress;
    std::array<std::unique_ptr<DownloadSlot>, 2> m_slots;
    QTimer ThreadTimer;
    JobPhase::Scheduler m_mode = JobPhase::Scheduler::Off;
    // A tick's error box is up: the ticks that come meanwhile are skipped, never lost for good.
    bool m_inTick = false;
    bool m_sendsWhole = false;
    // The slot that carried the whole resource, for the overall line; 0 while parts come.
    int m_wholeResourceSlot = 0;
    // Workers waiting for their completion step stop waiting: the UI thread will not run it.
    std::atomic<bool> m_releaseWorkers{false};
};
