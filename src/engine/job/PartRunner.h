#pragma once

#include "common/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadJob.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/job/JobPhase.h"
#include "engine/job/PartEvents.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/parts/PartQueue.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotProgress.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <memory>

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
    // Body bytes that arrived over both slots since the program started.
    qint64 bytesReceived() const {
        return m_slots[0]->bytesReceived.load() + m_slots[1]->bytesReceived.load();
    }
    // A server without ranges answers the parts with the whole resource.
    bool sendsWhole() const { return m_sendsWhole; }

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

private:
    void ThreadTimerTimer();
    void noteBytesArrived();
    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    void learnSize(qint64 size);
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
