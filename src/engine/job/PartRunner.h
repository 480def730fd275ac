#pragma once

#include "common/Settings.h"
#include "engine/evidence/EvidencePolicy.h"
#include "engine/http/HttpClient.h"
#include "engine/job/DownloadSlot.h"
#include "engine/job/DownloadView.h"
#include "engine/job/FreshLookWorker.h"
#include "engine/job/JobPhase.h"
#include "engine/job/PartEvents.h"
#include "engine/job/PartOutcome.h"
#include "engine/job/PlanGrowth.h"
#include "engine/job/PlanState.h"
#include "engine/job/RunnerLines.h"
#include "engine/job/WholeFileClaim.h"
#include "engine/plan/DownloadJob.h"
#include "engine/plan/PartQueue.h"
#include "engine/progress/NumberMask.h"
#include "engine/progress/SlotProgress.h"

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

// The parts in motion: the queue, both slots with their clients and workers. The one who runs
// the job drives it with tick(); the workers' outcomes come back as one completion step each.
// Turns what the workers bring back into RunnerEvents, delivered once the step that learnt them is
// through; decides nothing about the job. What an answer is evidence of, and when fresh looks go
// out, is EvidencePolicy's; how long the plan is PlanGrowth's, and which slot carries a whole
// file WholeFileClaim's; the slots themselves are written here alone. Runs on the UI thread,
// except the workers.
class PartRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        HttpClient::TimeLimits limits;
        NumberSeparators separators;
        bool progressText = true;
        std::chrono::milliseconds lookDeadline = EvidencePolicy::DefaultLookDeadline;
    };

    // Where the runner's reports go: into the job's queue of steps, never back into a caller.
    using Report = std::function<void(const RunnerEvent &)>;

    PartRunner(DownloadView &view, const DownloadJob &job, Report report, Options options,
               PartQueue::Clock clock, QObject *parent = nullptr);
    // Abandons running transfers and waits for their workers.
    ~PartRunner() override;

    const PartQueue &parts() const { return m_parts; }
    int finishedParts() const { return m_parts.finishedCount(); }
    bool isBusy(int slot) const { return m_slots[slot - 1]->busy.load(); }
    bool anyBusy() const { return isBusy(1) || isBusy(2); }
    // A server without ranges answers the parts with the whole resource.
    bool sendsWhole() const { return m_whole.sendsWhole(); }
    // A question about the resource, or about the end of a plan without a size, waits for its
    // verdict: the join waits with it.
    bool lookPending() const { return m_evidence.lookPending(); }
    // Body bytes both slots received since the plan was made or resumed.
    qint64 bytesReceived() const;
    // An answer came since the last byte whose head could not be read; its cause, if so.
    const std::optional<QString> &unreadableSinceBytes() const { return m_unreadable; }
    // An answer came since the last byte that did not fit the file; what differed, if so.
    const std::optional<QString> &differingSinceBytes() const { return m_differing; }

    // A new plan, or a resumed one whose parts before `firstPart` are complete but those in
    // `again`, which go out first; `digests` says what the complete ones held. A job whose size
    // is known gets the parts that size needs.
    void reset(int partCount, int firstPart, const std::vector<int> &again = {},
               std::map<int, PartDigest> digests = {}, const AcceptedValidators &accepted = {});
    // Where the plan stands, for its records.
    PlanState planState() const;
    // Complete part `part` on disk is not what it was: it is fetched again.
    void partDamaged(int part);
    // A resumed plan whose size nobody told: its last complete part `part` ended at `lastByte`,
    // which is where the file seems to end until the evidence rules confirm it.
    void endSeenAt(int part, qint64 lastByte);
    void prepareClients(const JobEntries &entries, const Settings &settings);

    // Whether body bytes arrived over a path since the last call.
    bool noteBytesArrived();
    // What the scheduler tick does from now on; Off also stops the free slots' lines from showing
    // why their paths rest.
    void setScheduler(JobPhase::Scheduler mode) { m_mode = mode; }
    // One scheduler tick: a due fresh look goes out (unless the scheduler is Off), and with
    // HandOut at most one part goes to a free slot; the free slots' lines show why their paths
    // rest.
    void tick();
    // A stop: a transfer of the whole resource and a fresh look are dropped at once rather than
    // waited for.
    void abandonForStop();
    // The window closes: every transfer is abandoned and no worker waits for the UI thread.
    void closing();

    void showOverallCount();
    // Both slot lines back to "Keine Aktion" when the job ends.
    void clearSlotLines();

private:
    // Runs `step` on the UI thread and waits for it, unless a closing program releases the worker.
    void callOver(const std::function<void()> &step);
    void post(RunnerEvent event) { m_pending.push_back(std::move(event)); }
    // Hands the events of the step that just ended to the job, in order.
    void deliver();

    void startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment);
    // From a worker whose head brings the whole file: whether `slot` carries it.
    bool claimWholeFile(DownloadSlot &slot);
    void abandonOthers(const DownloadSlot &slot);
    // The slot is free again: its part file is closed before anyone sees it free.
    static void release(DownloadSlot &slot);

    // The completion step: one dispatch over the outcome, then the slot is free.
    void PartFinished(DownloadSlot &slot, const PartOutcome &outcome);
    void finish(DownloadSlot &slot, const PartEnding::Done &done);
    void finish(DownloadSlot &slot, const PartEnding::PathFailed &failed);
    void finish(DownloadSlot &slot, const PartEnding::Broken &broken);
    void finish(DownloadSlot &slot, const PartEnding::Refused &refused);
    void finish(DownloadSlot &slot, const PartEnding::Differs &differs);
    void finish(DownloadSlot &slot, const PartEnding::PastEnd &pastEnd);
    void finish(DownloadSlot &slot, const PartEnding::StopsJob &stops);
    void finish(DownloadSlot &slot, const PartEnding::Dropped &dropped);
    // The part failed on its path and waits for another attempt, unless the queue gives it up.
    void failPart(DownloadSlot &slot, const PartQueue::Failure &failure, const QString &error);
    // An answer did not fit the resource: the part fails on its path, and a fresh look is due.
    void answerDiffered(DownloadSlot &slot, const IdentityMismatch &mismatch);
    // What the evidence rules said of an answer for a plan without a size: a part to fetch
    // again, the plan's new length.
    void applyEnd(const EvidencePolicy::EndVerdict &verdict);
    void refetchPart(const EvidencePolicy::Refetch &refetch);
    void applyGrowth(const PlanGrowth::Change &change);
    // The parts from `from` (from 0) on are dropped, in transfer too, and their files go.
    void dropParts(int from);
    void takeWholeResource(DownloadSlot &slot, const PartDigest &digest);

    // Starts the fresh look the evidence rules ask for, if any.
    void startLookIfDue();
    void lookFinished(DownloadSlot &slot, const FreshLookWorker::Result &result);
    // What the evidence rules said after an answer or a look over `slot`: a note for the line,
    // a changed file, the look's path to rest, or no verdict to be had.
    void applyStep(DownloadSlot &slot, const EvidencePolicy::Step &step);

    // A free slot's line: why its path rests, or "Keine Aktion".
    void showIdleSlot(const DownloadSlot &slot, bool failedNow = false);
    // Shows a slot's progress text; the next report passes once the line can take it.
    void showProgressText(int slot, const QString &text);
    // Opens or closes both slots' progress gates.
    void setProgressGates(bool open);

    DownloadView &m_view;
    RunnerLines m_lines;
    const DownloadJob &m_job;
    const Report m_report;
    const Options m_options;
    PartQueue m_parts;
    SlotProgress m_progress;
    std::array<std::unique_ptr<DownloadSlot>, PartQueue::SlotCount> m_slots;
    EvidencePolicy m_evidence;
    PlanGrowth m_growth;
    WholeFileClaim m_whole;
    // A free slot's line shows a rest only while the scheduler runs.
    JobPhase::Scheduler m_mode = JobPhase::Scheduler::Off;
    std::deque<RunnerEvent> m_pending;
    bool m_delivering = false;
    std::optional<QString> m_unreadable;
    std::optional<QString> m_differing;
    // Workers waiting for their completion step stop waiting: the UI thread will not run it.
    std::atomic<bool> m_releaseWorkers{false};
};
