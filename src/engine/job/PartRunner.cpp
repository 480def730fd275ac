#include "engine/job/PartRunner.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "common/TickCount.h"
#include "engine/job/FreshLookWorker.h"
#include "engine/http/JobCredentials.h"
#include "engine/job/PartFailure.h"
#include "engine/disk/PartFolder.h"
#include "engine/plan/PartPlan.h"

#include <QScopeGuard>
#include <QSemaphore>

namespace {

constexpr int SchedulerIntervalMs = 500;

} // namespace

PartRunner::PartRunner(DownloadView &view, const DownloadJob &job, PartEvents &events,
                       Options options, PartQueue::Clock clock, QObject *parent)
    : QObject(parent), m_view(view), m_lines(view), m_job(job), m_events(events),
      m_options(std::move(options)), m_parts(std::move(clock)),
      m_progress(ProgressGate, m_options.separators,
                 [this](int slot, QString text) {
                     QMetaObject::invokeMethod(
                         this,
                         [this, slot, text = std::move(text)] { showProgressText(slot, text); },
                         Qt::QueuedConnection);
                 }),
      m_looks(m_job, m_parts),
      m_growth(m_job, m_parts, m_events, [this](int partCount) { abandonPartsFrom(partCount); }),
      m_whole(m_slots) {
    for (int i = 0; i < 2; ++i) {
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
    ThreadTimer.setInterval(SchedulerIntervalMs);
    connect(&ThreadTimer, &QTimer::timeout, this, [this] {
        if (m_inTick)
            return;
        m_inTick = true;
        guarded([this] { ThreadTimerTimer(); });
        m_inTick = false;
    });
}

PartRunner::~PartRunner() {
    closing();
    for (auto &slot : m_slots) {
        if (QThread *worker = slot->downloader.data()) {
            worker->wait();
            delete worker;
        }
    }
}

void PartRunner::guarded(const std::function<void()> &handler) {
    runGuarded([this](const QString &text) { m_view.showError(text); }, handler);
}

void PartRunner::reset(int partCount, int firstPart, int finishedParts) {
    m_parts.reset(partCount, firstPart);
    m_finishedParts = finishedParts;
    m_looks.reset(firstPart);
    m_growth.reset();
    m_whole.reset();
    for (auto &slot : m_slots) {
        slot->busy.store(false);
        slot->abandoned.store(false);
        slot->carriesWhole.store(false);
        slot->bytesReceived.store(0);
        slot->bytesNoted = 0;
    }
}

qint64 PartRunner::bytesReceived() const {
    return m_slots[0]->bytesReceived.load() + m_slots[1]->bytesReceived.load();
}

void PartRunner::prepareClients(const JobEntries &entries, const Settings &settings) {
    const struct {
        const QString &host;
        int port;
    } proxies[] = {{settings.ProxyServer1, settings.ProxyPort1},
                   {settings.ProxyServer2, settings.ProxyPort2}};
    for (int i = 0; i < 2; ++i) {
        HttpClient &client = m_slots[i]->client;
        useJobCredentials(client, entries);
        client.setProxy(proxies[i].host, proxies[i].port);
    }
}

void PartRunner::setScheduler(JobPhase::Scheduler mode) {
    m_mode = mode;
    if (mode == JobPhase::Scheduler::Off)
        ThreadTimer.stop();
    else if (!ThreadTimer.isActive())
        ThreadTimer.start();
}

void PartRunner::abandonWholeTransfers() {
    m_whole.abandonForStop();
}

void PartRunner::closing() {
    setScheduler(JobPhase::Scheduler::Off);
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
            guarded(step);
            ran->release();
        },
        Qt::QueuedConnection);
    while (!ran->tryAcquire(1, 20)) {
        if (m_releaseWorkers.load())
            return;
    }
}

void PartRunner::showProgressText(int slot, const QString &text) {
    m_lines.progress(slot, text);
    ProgressGate.store(true);
}

void PartRunner::ThreadTimerTimer() {
    noteBytesArrived();
    m_events.schedulerTicked();
    if (m_mode != JobPhase::Scheduler::Off)
        startLookIfDue();
    if (m_mode == JobPhase::Scheduler::HandOut) {
        if (!m_parts.partsLeft()) {
            m_events.allHandedOut();
        } else if (m_whole.claimed()) {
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

void PartRunner::noteBytesArrived() {
    for (auto &slot : m_slots) {
        const qint64 seen = slot->bytesReceived.load();
        if (seen != slot->bytesNoted) {
            slot->bytesNoted = seen;
            m_events.bytesArrived();
        }
    }
}

void PartRunner::startPart(DownloadSlot &slot, const PartQueue::Assignment &assignment) {
    const int partNumber = assignment.part + 1;
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    slot.busy.store(true);
    showOverallCount();
    try {
        slot.stream =
            std::make_unique<PartFile>(partFileOf(partFolder, QString::number(partNumber)));
    } catch (const AppError &e) {
        // Without its file the part cannot be fetched; the job stops where it is.
        slot.busy.store(false);
        m_events.partFailed(partFolderExists(partFolder) ? StopReason::FileError
                                                         : StopReason::PartsLost,
                            e.message());
        throw;
    }
    m_parts.handOut(assignment);
    m_lines.leaveRest(slot);

    PartExpectation &expected = slot.expected;
    expected.partNumber = partNumber;
    expected.partCount = m_parts.partCount();
    expected.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    expected.size = m_job.size;
    expected.identity = m_job.identity;
    expected.requested = byteRangeOf(partNumber, m_job.PartSizeMB);
    expected.trusted = m_looks.trusted();
    expected.openEnded = m_growth.openEnded();
    slot.partIndex = assignment.part;
    slot.transfer.startTick = double(tickCount());
    slot.carriesWhole.store(false);
    slot.abandoned.store(false);

    // The worker waits until PartFinished has run on the UI thread, then frees the slot.
    THTTPDownloader::Done done = [this, &slot](const PartOutcome &outcome) {
        callOver([this, &slot, outcome] { PartFinished(slot, outcome); });
    };
    const QString &url = m_job.entries.url;
    THTTPDownloader *worker =
        slot.number == 1
            ? static_cast<THTTPDownloader *>(new THTTPDownloader1(slot, url, m_whole, done))
            : new THTTPDownloader2(slot, url, m_whole, std::move(done));
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void PartRunner::PartFinished(DownloadSlot &slot, const PartOutcome &outcome) {
    // Progress reports wait while the overall count changes; the gate opens however this ends.
    ProgressGate.store(false);
    const auto reopenGate = qScopeGuard([this] { ProgressGate.store(true); });

    const int slotIndex = slot.number - 1;
    const int partNumber = slot.partIndex + 1;
    m_whole.transferEnded(slot, outcome.ok && !slot.abandoned.load());
    if (slot.abandoned.load()) {
        // The plan dropped this part while it was in transfer, the other slot carries the whole
        // file, or a stop did not wait for it.
        m_parts.giveBack(slotIndex);
        m_lines.idle(slot);
        return;
    }
    if (outcome.ok) {
        // Two answers may have been in flight before the first one told the resource's identity.
        // Such an answer is evidence like any other: the part is fetched again, and a fresh look
        // judges the resource.
        if (const auto mismatch = m_job.identity.mismatchIn(outcome.identity, m_looks.trusted())) {
            answerDiffered(slot, mismatch->what, std::nullopt,
                           QStringLiteral("Antwort weicht ab: %1").arg(mismatch->detail),
                           mismatch->detail);
            return;
        }
        m_parts.succeeded(slotIndex);
        ++m_finishedParts;
        m_looks.partComplete(slot.partIndex);
        m_lines.idle(slot);
        m_events.identitySeen(outcome.identity);
        if (outcome.wholeResource && m_parts.partCount() > 1) {
            takeWholeResource(slot);
        } else if (outcome.extent != RangeExtent::Known && m_job.size < 0) {
            answerOpenEnd(slot.partIndex,
                          outcome.extent == RangeExtent::FullTotalUnknown
                              ? OpenEndPlan::Event::FullRange
                              : OpenEndPlan::Event::ShortRange,
                          outcome.lastByte);
        } else {
            m_growth.learnSize(outcome.size);
        }
        showOverallCount();
        m_events.partDone();
        return;
    }

    // A 416 to a part of a plan whose size nobody tells: the resource ends before that part.
    if (outcome.status == 416 && m_job.size < 0 && m_growth.endUnknown() &&
        answerOpenEnd(slot.partIndex, OpenEndPlan::Event::PastEnd, -1)) {
        m_lines.idle(slot);
        showOverallCount();
        m_events.partDone();
        return;
    }
    if (outcome.differs) {
        answerDiffered(slot, outcome.differs, outcome.retryAfterSeconds, outcome.cause,
                       outcome.differsDetail);
        return;
    }

    // A failed part never counts as finished; it waits for another attempt or a resume.
    const PartQueue::Verdict verdict = m_parts.failed(slotIndex, PartFailure::countedAs(outcome));
    slot.showsRest = true; // whatever the line shows now, it becomes the idle text
    showIdleSlot(slot);
    if (const auto failure = PartFailure::endsJob(outcome, verdict, partNumber))
        m_events.partFailed(failure->reason, failure->text);
}

void PartRunner::answerDiffered(DownloadSlot &slot, Discrepancies what,
                                std::optional<int> retryAfter, const QString &cause,
                                const QString &detail) {
    const int slotIndex = slot.number - 1;
    const PartQueue::Verdict verdict =
        m_parts.failed(slotIndex, {PartQueue::FailureKind::Differs, retryAfter, cause});
    slot.showsRest = true;
    showIdleSlot(slot);
    m_looks.answerDiffered(slotIndex, what);
    if (verdict == PartQueue::Verdict::DiffersTooOften) {
        const PartFailure failure = PartFailure::differsTooOften(slot.partIndex + 1, detail);
        m_events.partFailed(failure.reason, failure.text);
    }
}

void PartRunner::startLookIfDue() {
    const auto look = m_looks.next({!isBusy(1), !isBusy(2)});
    if (!look)
        return;
    DownloadSlot &slot = *m_slots[look->slot];
    slot.busy.store(true);
    slot.partIndex = -1;
    m_lines.leaveRest(slot);
    auto *worker =
        new FreshLookWorker(slot, m_job.entries.url, m_job.identity, look->sample,
                            m_looks.trusted(), [this, &slot](const FreshLook::Result &result) {
                                callOver([this, &slot, result] { lookFinished(slot, result); });
                            });
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void PartRunner::lookFinished(DownloadSlot &slot, const FreshLook::Result &result) {
    const LookSchedule::Outcome outcome = m_looks.finished(slot.number - 1, result);
    switch (outcome.kind) {
    case LookSchedule::Outcome::Kind::None:
        return;
    case LookSchedule::Outcome::Kind::PathFailed:
        // The look's path rests like any path, and the look is tried again.
        m_parts.failed(slot.number - 1, {PartQueue::FailureKind::Path, std::nullopt, outcome.text});
        slot.showsRest = true;
        return;
    case LookSchedule::Outcome::Kind::Note:
        m_view.setOverallStatus(outcome.text);
        return;
    case LookSchedule::Outcome::Kind::Changed:
        m_events.partFailed(StopReason::ResourceChanged, outcome.text);
        return;
    }
}

bool PartRunner::answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte) {
    if (m_growth.answerOpenEnd(part, event, lastByte))
        return true;
    // Answers that cannot all be true: the resource itself is in question.
    m_looks.doubt(Discrepancy::Size);
    return false;
}

void PartRunner::abandonPartsFrom(int partCount) {
    for (auto &slot : m_slots) {
        if (slot->busy.load() && slot->partIndex >= partCount)
            slot->abandoned.store(true);
    }
}

void PartRunner::takeWholeResource(DownloadSlot &slot) {
    // The server sends the whole file to every part request: the part that just arrived holds
    // it, so the plan becomes that one part and every other part is dropped.
    if (const auto failure = m_whole.takeOver(slot, partFolderOf(m_job.entries.outputFile))) {
        m_events.partFailed(StopReason::FileError, *failure);
        return;
    }
    m_parts.collapseToOne();
    m_finishedParts = 1;
    m_looks.onlyFirstPart();
    m_events.planBecameOne();
}

void PartRunner::showIdleSlot(DownloadSlot &slot) {
    m_lines.showFree(slot, m_mode != JobPhase::Scheduler::Off ? m_parts.rest(slot.number - 1)
                                                              : std::nullopt);
}

void PartRunner::clearSlotLines() {
    for (auto &slot : m_slots) {
        slot->showsRest = false;
        m_lines.idle(*slot);
    }
}

void PartRunner::showOverallCount() {
    m_lines.overall(m_finishedParts, m_parts.partCount(), m_whole.carrier());
}
