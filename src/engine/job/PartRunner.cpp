#include "engine/job/PartRunner.h"

#include "common/TickCount.h"
#include "engine/job/JobCredentials.h"
#include "engine/job/FreshLookWorker.h"
#include "engine/job/PartFailure.h"
#include "engine/job/SlotTrace.h"
#include "engine/job/THTTPDownloader.h"
#include "engine/plan/PartPlan.h"

#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>

PartRunner::PartRunner(DownloadView &view, const DownloadJob &job, Report report, Options options,
                       PartQueue::Clock clock, QObject *parent)
    : QObject(parent), m_view(view), m_lines(view), m_job(job), m_report(std::move(report)),
      m_options(std::move(options)), m_parts(clock),
      m_progress(m_options.separators,
                 [this](int slot, QString text) {
                     QMetaObject::invokeMethod(
                         this,
                         [this, slot, text = std::move(text)] { showProgressText(slot, text); },
                         Qt::QueuedConnection);
                 }),
      m_evidence(m_job, m_parts, std::move(clock), m_options.lookDeadline),
      m_growth(m_job, m_parts) {
    for (int i = 0; i < PartQueue::SlotCount; ++i) {
        m_slots[i] = std::make_unique<DownloadSlot>(i + 1, m_options.limits);
        DownloadSlot &slot = *m_slots[i];
        if (!m_options.progressText)
            continue;
        slot.client.onWorkBegin = [this, &slot](qint64 size) {
            m_progress.HTTPWorkBegin(slot.transfer, size);
        };
        slot.client.onWork = [this, &slot](qint64 count) {
            m_progress.HTTPWork(slot.transfer, count);
        };
    }
}

// The release flag set by closing() has to come before wait(): this thread is blocked here and
// cannot run a queued completion step, so a worker still waiting for one would never end.
PartRunner::~PartRunner() {
    closing();
    for (auto &slot : m_slots) {
        if (QThread *worker = slot->downloader.data()) {
            worker->wait();
            delete worker;
        }
    }
}

void PartRunner::reset(int partCount, int firstPart, const std::vector<int> &again,
                       std::map<int, PartDigest> digests, const AcceptedValidators &accepted) {
    m_parts.reset(partCount, firstPart, again);
    m_evidence.reset();
    m_evidence.resumeWith(std::move(digests), accepted);
    m_whole.reset();
    m_unreadable.reset();
    m_differing.reset();
    m_pending.clear();
    for (auto &slot : m_slots) {
        slot->busy.store(false);
        slot->abandoned.store(false);
        slot->bytesReceived.store(0);
        slot->bytesNoted = 0;
    }
    // Both records hear of a plan that follows the size at the next step's delivery.
    applyGrowth(m_growth.fitToSize());
}

PlanState PartRunner::planState() const {
    PlanState state;
    state.partCount = m_parts.partCount();
    state.firstIncomplete = m_parts.firstIncomplete();
    state.accepted = m_evidence.accepted();
    // A complete part whose digest is not known is left out: a resume takes it only after the
    // checks of a part it finds whole on disk.
    const auto &digests = m_evidence.digests();
    for (const int part : m_parts.completeParts()) {
        if (const auto digest = digests.find(part); digest != digests.end())
            state.complete.emplace_hint(state.complete.end(), part, digest->second);
    }
    return state;
}

void PartRunner::partDamaged(int part) {
    m_evidence.partLost(part);
    m_parts.redo(part);
    showOverallCount();
}

void PartRunner::endSeenAt(int part, qint64 lastByte) {
    const auto report = qScopeGuard([this] { deliver(); });
    applyEnd(m_evidence.endAnswer(0, part, EvidencePolicy::EndEvent::ShortRange, lastByte));
}

// The two counters are read one after the other while workers may be adding to them, so the sum is
// a running figure, not an exact snapshot.
qint64 PartRunner::bytesReceived() const {
    return m_slots[0]->bytesReceived.load() + m_slots[1]->bytesReceived.load();
}

void PartRunner::prepareClients(const JobEntries &entries, const Settings &settings) {
    for (int i = 0; i < PartQueue::SlotCount; ++i)
        prepareSlotClient(m_slots[i]->client, entries, settings, i + 1);
}

void PartRunner::abandonForStop() {
    if (const int carrier = m_whole.claimant())
        m_slots[carrier - 1]->abandoned.store(true);
    // A look may wait a minute for a silent server; its question goes with the job.
    for (auto &slot : m_slots) {
        if (slot->busy.load() && slot->partIndex < 0) {
            slot->abandoned.store(true);
            slot->client.cancel();
        }
    }
}

void PartRunner::closing() {
    m_mode = JobPhase::Scheduler::Off;
    m_releaseWorkers.store(true);
    for (auto &slot : m_slots)
        slot->client.abort();
}

void PartRunner::callOver(const std::function<void()> &step) {
    // A blocking call-over, except that a closing program releases the worker.
    auto ran = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, step, ran] {
            m_view.guarded(step);
            ran->release();
        },
        Qt::QueuedConnection);
    while (!ran->tryAcquire(1, 20)) {
        if (m_releaseWorkers.load())
            return;
    }
}

void PartRunner::deliver() {
    // A handler may call the runner again; what that posts is delivered by this same loop.
    if (m_delivering)
        return;
    m_delivering = true;
    const auto done = qScopeGuard([this] { m_delivering = false; });
    while (!m_pending.empty()) {
        const RunnerEvent event = std::move(m_pending.front());
        m_pending.pop_front();
        m_report(event);
    }
}

void PartRunner::showProgressText(int slot, const QString &text) {
    // The line may take its time to show the text; the runner may be gone by then.
    m_lines.progress(slot, text, [runner = QPointer<PartRunner>(this), slot] {
        if (runner)
            runner->m_slots[slot - 1]->transfer.gate.store(true);
    });
}

bool PartRunner::noteBytesArrived() {
    bool arrived = false;
    for (auto &slot : m_slots) {
        const qint64 seen = slot->bytesReceived.load();
        if (seen != slot->bytesNoted) {
            slot->bytesNoted = seen;
            arrived = true;
        }
    }
    if (arrived) {
        m_unreadable.reset();
        m_differing.reset();
    }
    return arrived;
}

void PartRunner::tick() {
    // The events of the tick go out however it ends, a part file that cannot be made included.
    const auto report = qScopeGuard([this] { deliver(); });
    // A look past its deadline is given up; the slot's client goes on with the next request.
    if (const auto late = m_evidence.overdueLook())
        m_slots[*late]->client.cancel();
    if (m_mode != JobPhase::Scheduler::Off)
        startLookIfDue();
    if (m_mode == JobPhase::Scheduler::HandOut) {
        if (!m_parts.partsLeft()) {
            post(PartEvent::AllHandedOut{});
        } else if (m_whole.claimant() != 0) {
            // While one slot carries the whole file, the other has nothing to fetch.
        } else if (const auto assignment = m_parts.next({!isBusy(1), !isBusy(2)})) {
            // At most one part per tick; slot 1 first among the slots that are not resting.
            startPart(*m_slots[assignment->slot], *assignment);
        }
    }
    for (auto &slot : m_slots) {
        if (!slot->busy.load())
            showIdleSlot(*slot);
    }
}

void PartRunner::startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment) {
    const int partNumber = assignment.part + 1;
    slot.busy.store(true);
    m_parts.handOut(assignment);
    m_evidence.requestSent(assignment.slot);
    showOverallCount();
    m_lines.leaveRest(slot.number);

    PartExpectation &expected = slot.expected;
    expected.partNumber = partNumber;
    expected.partCount = m_parts.partCount();
    expected.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    expected.size = m_job.size;
    expected.identity = m_job.identity;
    expected.requested = byteRangeOf(partNumber, m_job.PartSizeMB);
    expected.accepted = m_evidence.accepted();
    expected.openEnded = m_evidence.openEnded();
    slot.partIndex = assignment.part;
    slot.transfer.startTick = double(tickCount());
    slot.abandoned.store(false);

    // The worker waits until PartFinished has run on the UI thread.
    THTTPDownloader::Done done = [this, &slot](const PartOutcome &outcome) {
        callOver([this, &slot, outcome] { PartFinished(slot, outcome); });
    };
    auto claim = [this, &slot] { return claimWholeFile(slot); };
    const QString &url = m_job.entries.url;
    QString partFile =
        partFileOf(partFolderOf(m_job.entries.outputFile), QString::number(partNumber));
    THTTPDownloader *worker =
        slot.number == 1 ? static_cast<THTTPDownloader *>(new THTTPDownloader1(
                               slot, url, std::move(partFile), std::move(claim), std::move(done)))
                         : new THTTPDownloader2(slot, url, std::move(partFile), std::move(claim),
                                                std::move(done));

    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
    SlotTrace::note(slot.number, SlotTrace::Moment::HandedOut);
}

bool PartRunner::claimWholeFile(DownloadSlot &slot) {
    if (!m_whole.claim(slot.number))
        return false;
    abandonOthers(slot);
    return true;
}

void PartRunner::setProgressGates(bool open) {
    for (auto &slot : m_slots)
        slot->transfer.gate.store(open);
}

void PartRunner::abandonOthers(const DownloadSlot &slot) {
    for (const auto &other : m_slots) {
        if (other.get() != &slot && other->busy.load())
            other->abandoned.store(true);
    }
}

void PartRunner::release(DownloadSlot &slot) {
    slot.busy.store(false);
    SlotTrace::note(slot.number, SlotTrace::Moment::Free);
}

void PartRunner::PartFinished(DownloadSlot &slot, const PartOutcome &outcome) {
    // Progress reports wait while the overall count changes; the gates open however this ends,
    // the slot is free again, and only then does the job hear what happened.
    setProgressGates(false);
    const auto end = qScopeGuard([this, &slot] {
        release(slot);
        setProgressGates(true);
        deliver();
    });
    const bool dropped = slot.abandoned.load();
    m_whole.transferEnded(slot.number,
                          !dropped && std::holds_alternative<PartEnding::Done>(outcome));
    if (dropped) {
        // The plan dropped this part while it was in transfer, the other slot carries the whole
        // file, or a stop did not wait for it: whatever came back counts for nothing.
        finish(slot, PartEnding::Dropped{});
        return;
    }
    std::visit([this, &slot](const auto &ending) { finish(slot, ending); }, outcome);
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::Done &done) {
    // Two answers may have been in flight before the first one told the resource's identity.
    // Such an answer is evidence like any other: the part is fetched again, and a fresh look
    // judges the resource.
    if (const auto mismatch = m_job.identity.mismatchIn(done.identity, m_evidence.accepted())) {
        answerDiffered(slot, *mismatch);
        return;
    }
    const int from = slot.number - 1;
    // What an answer says of a plan whose size the job does not know is judged before the part
    // counts: a part whose end or size cannot be true with the parts on disk is not kept.
    EvidencePolicy::EndVerdict end;
    if (m_job.size < 0 && !done.wholeResource) {
        if (done.extent == RangeExtent::FullTotalUnknown)
            end = m_evidence.endAnswer(from, slot.partIndex, EvidencePolicy::EndEvent::FullRange);
        else if (done.extent == RangeExtent::ShortTotalUnknown)
            end = m_evidence.endAnswer(from, slot.partIndex, EvidencePolicy::EndEvent::ShortRange,
                                       done.lastByte);
        else if (done.identity.size >= 0)
            end = m_evidence.sizeNamed(done.identity.size);
    }
    if (end.differs) {
        answerDiffered(slot, *end.differs);
        return;
    }
    m_parts.succeeded(from);
    m_evidence.partComplete(slot.partIndex, done.digest);
    m_lines.idle(slot.number);
    post(PartEvent::IdentitySeen{done.identity});
    applyStep(slot, m_evidence.answerFitted(from, done.identity));
    int completed = slot.partIndex;
    if (done.wholeResource && m_parts.partCount() > 1) {
        takeWholeResource(slot, done.digest);
        completed = 0;
    } else if (done.wholeResource) {
        // The one part is the whole resource, whatever its length.
        if (m_job.size < 0 && done.identity.size >= 0)
            post(PartEvent::PlanGrew{done.identity.size});
    } else if (done.extent == RangeExtent::Known) {
        applyGrowth(m_growth.learnSize(done.identity.size));
    }
    applyEnd(end);
    showOverallCount();
    post(PartEvent::PartComplete{completed, done.digest});
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::PathFailed &failed) {
    if (failed.unreadable)
        m_unreadable = failed.cause;
    failPart(slot, {PartQueue::FailureKind::Path, failed.retryAfterSeconds, failed.cause},
             failed.cause);
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::Broken &broken) {
    failPart(slot, {PartQueue::FailureKind::Broken, std::nullopt, broken.cause}, broken.error);
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::Refused &refused) {
    failPart(slot, {PartQueue::FailureKind::Refused, std::nullopt, refused.error}, refused.error);
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::Differs &differs) {
    answerDiffered(slot, differs.mismatch);
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::PastEnd &pastEnd) {
    const PartQueue::Failure refused{PartQueue::FailureKind::Refused, std::nullopt, pastEnd.error};
    if (m_job.size >= 0) {
        // The size became known while the part was in transfer: the 416 is a refusal as with
        // any known size.
        failPart(slot, refused, pastEnd.error);
        return;
    }
    // A 416 to a part of a plan whose size nobody tells: one answer's word on the end, which
    // another must confirm. The part fails on its path meanwhile, and goes with the end.
    const auto end = m_evidence.endAnswer(slot.number - 1, slot.partIndex,
                                          EvidencePolicy::EndEvent::PastEnd, -1, pastEnd.namedSize);
    if (end.differs) {
        answerDiffered(slot, *end.differs);
        return;
    }
    failPart(slot, {PartQueue::FailureKind::Differs, std::nullopt, pastEnd.error}, pastEnd.error);
    applyEnd(end);
    showOverallCount();
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::StopsJob &stops) {
    m_parts.failed(slot.number - 1, {PartQueue::FailureKind::Broken, std::nullopt, stops.error});
    showIdleSlot(slot, true);
    const PartFailure failure = PartFailure::stops(stops.reason, slot.partIndex + 1, stops.error);
    post(PartEvent::JobCannotGoOn{failure.reason, failure.text,
                                  stops.errorBox ? std::optional(stops.error) : std::nullopt});
}

void PartRunner::finish(DownloadSlot &slot, const PartEnding::Dropped &) {
    m_parts.giveBack(slot.number - 1);
    m_lines.idle(slot.number);
}

void PartRunner::failPart(DownloadSlot &slot, const PartQueue::Failure &failure,
                          const QString &error) {
    // A failed part never counts as finished; it waits for another attempt or a resume.
    const PartQueue::Verdict verdict = m_parts.failed(slot.number - 1, failure);
    showIdleSlot(slot, true);
    if (const auto ends = PartFailure::of(verdict, slot.partIndex + 1, error))
        post(PartEvent::JobCannotGoOn{ends->reason, ends->text, std::nullopt});
}

void PartRunner::answerDiffered(DownloadSlot &slot, const IdentityMismatch &mismatch) {
    m_differing = mismatch.detail;
    // A changed file is the truer end than the part's own count of odd answers: it goes first.
    applyStep(slot, m_evidence.answerDiffered(slot.number - 1, mismatch));
    failPart(slot,
             {PartQueue::FailureKind::Differs, std::nullopt,
              QStringLiteral("Antwort weicht ab: %1").arg(mismatch.detail)},
             mismatch.detail);
}

void PartRunner::applyEnd(const EvidencePolicy::EndVerdict &verdict) {
    if (verdict.refetch)
        refetchPart(*verdict.refetch);
    if (verdict.plan)
        applyGrowth(m_growth.follow(*verdict.plan));
}

void PartRunner::refetchPart(const EvidencePolicy::Refetch &refetch) {
    const QString reason = QStringLiteral("das Ende der Datei hielt nicht");
    const auto oddOn = refetch.oddOn >= 0 ? std::optional(refetch.oddOn) : std::nullopt;
    const PartQueue::Verdict verdict = m_parts.redo(refetch.part, oddOn, reason);
    showOverallCount();
    if (const auto ends = PartFailure::of(verdict, refetch.part + 1, reason))
        post(PartEvent::JobCannotGoOn{ends->reason, ends->text, std::nullopt});
}

void PartRunner::applyGrowth(const PlanGrowth::Change &change) {
    if (change.failure) {
        post(PartEvent::JobCannotGoOn{StopReason::FileError, *change.failure, std::nullopt});
        return;
    }
    if (change.droppedFrom)
        dropParts(*change.droppedFrom);
    if (change.size >= 0)
        post(PartEvent::PlanGrew{change.size});
}

void PartRunner::dropParts(int from) {
    for (auto &slot : m_slots) {
        if (slot->busy.load() && slot->partIndex >= from)
            slot->abandoned.store(true);
    }
    // Their files go too (a worker still writing one writes into nothing), so that the join
    // leaves an empty folder it can remove.
    post(PartEvent::PartsDropped{from});
}

void PartRunner::takeWholeResource(DownloadSlot &slot, const PartDigest &digest) {
    // The server sends the whole file to every part request: the part that just arrived holds
    // it, so the plan becomes that one part and every other part is dropped.
    abandonOthers(slot);
    if (const auto failure = WholeFileClaim::makeFirstPart(partFolderOf(m_job.entries.outputFile),
                                                           slot.partIndex + 1)) {
        post(PartEvent::JobCannotGoOn{StopReason::FileError, *failure, std::nullopt});
        return;
    }
    m_whole.tookOver(slot.number);
    m_parts.collapseToOne();
    m_evidence.resumeWith({{0, digest}});
    post(PartEvent::PlanBecameOne{});
}

void PartRunner::startLookIfDue() {
    const auto look = m_evidence.next({!isBusy(1), !isBusy(2)});
    if (!look)
        return;
    if (look->kind == EvidencePolicy::Look::Kind::Refetch) {
        // The part on disk is not what it was: it is fetched again rather than held against
        // the server.
        refetchPart({look->part, -1});
        return;
    }
    DownloadSlot &slot = *m_slots[look->slot];
    slot.busy.store(true);
    slot.abandoned.store(false);
    slot.partIndex = -1;
    m_lines.leaveRest(slot.number);
    auto *worker =
        new FreshLookWorker(slot, m_job.entries.url, *look, m_job.identity, m_evidence.accepted(),
                            [this, &slot](const FreshLookWorker::Result &result) {
                                callOver([this, &slot, result] { lookFinished(slot, result); });
                            });
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void PartRunner::lookFinished(DownloadSlot &slot, const FreshLookWorker::Result &result) {
    const auto end = qScopeGuard([this, &slot] {
        release(slot);
        deliver();
    });
    // A stop gave the look up: it says nothing.
    if (slot.abandoned.load())
        return;
    const int from = slot.number - 1;
    const EvidencePolicy::Step step =
        std::holds_alternative<FreshLook::Result>(result)
            ? m_evidence.sampleLooked(from, std::get<FreshLook::Result>(result))
            : m_evidence.endLooked(from, std::get<FreshLook::EndResult>(result));
    if (step.refetch)
        refetchPart(*step.refetch);
    if (step.plan) {
        applyGrowth(m_growth.follow(*step.plan));
        showOverallCount();
    }
    applyStep(slot, step);
}

void PartRunner::applyStep(DownloadSlot &slot, const EvidencePolicy::Step &step) {
    switch (step.kind) {
    case EvidencePolicy::Step::Kind::None:
        return;
    case EvidencePolicy::Step::Kind::PathFailed:
        // The look's path rests like any path, and the look is tried again.
        m_parts.failed(slot.number - 1, {PartQueue::FailureKind::Path, std::nullopt, step.text});
        showIdleSlot(slot, true);
        return;
    case EvidencePolicy::Step::Kind::Note:
        post(PartEvent::LookNote{step.text});
        return;
    case EvidencePolicy::Step::Kind::Changed:
        post(PartEvent::JobCannotGoOn{StopReason::ResourceChanged, step.text, std::nullopt});
        return;
    case EvidencePolicy::Step::Kind::Undecided: {
        // No look could decide. While no byte at all came over either path since the plan was
        // made or resumed, the paths failed, not the server's answers (a server gone, a proxy
        // that reaches nothing).
        post(PartEvent::JobCannotGoOn{
            bytesReceived() == 0 ? StopReason::PathsDead : StopReason::AnswersDiffer,
            QStringLiteral("%1; mit \"Projekt laden\" geht es später weiter").arg(step.text),
            std::nullopt});
        return;
    }
    }
}

void PartRunner::showIdleSlot(const DownloadSlot &slot, bool failedNow) {
    m_lines.showFree(slot.number,
                     m_mode != JobPhase::Scheduler::Off ? m_parts.rest(slot.number - 1)
                                                        : std::nullopt,
                     failedNow);
}

void PartRunner::clearSlotLines() {
    m_lines.clear();
}

void PartRunner::showOverallCount() {
    m_lines.overall(m_parts.finishedCount(), m_parts.partCount(), m_whole.carrier());
}
