#include "engine/job/PartRunner.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "common/TickCount.h"
#include "engine/job/FreshLookWorker.h"
#include "engine/parts/PartFolder.h"
#include "engine/parts/PartPlan.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>

namespace {

constexpr int SchedulerIntervalMs = 500;

const QString SlotIdleText = QStringLiteral("Keine Aktion");

QString differsTooOftenText(int partNumber, const QString &detail) {
    return QStringLiteral("Teil %1: %2 Antworten des Servers passten nicht zur Datei (%3); mit "
                          "\"Projekt laden\" geht es später weiter")
        .arg(partNumber)
        .arg(PartQueue::MaxDifferingAnswers)
        .arg(detail);
}

QString restingText(const PartQueue::Rest &rest) {
    return QStringLiteral("Netzweg gestört (%1), nächster Versuch in %2 %3")
        .arg(rest.reason)
        .arg(rest.secondsLeft)
        .arg(rest.secondsLeft == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

PartQueue::FailureKind failureKind(const PartOutcome &outcome) {
    if (outcome.differs)
        return PartQueue::FailureKind::Differs;
    if (outcome.pathFault)
        return PartQueue::FailureKind::Path;
    if (outcome.refused)
        return PartQueue::FailureKind::Refused;
    return PartQueue::FailureKind::Broken;
}

} // namespace

PartRunner::PartRunner(DownloadView &view, const DownloadJob &job, PartEvents &events,
                       Options options, PartQueue::Clock clock, QObject *parent)
    : QObject(parent), m_view(view), m_job(job), m_events(events), m_options(std::move(options)),
      m_parts(std::move(clock)),
      m_progress(ProgressGate, m_options.separators, [this](int slot, QString text) {
          QMetaObject::invokeMethod(
              this, [this, slot, text = std::move(text)] { showProgressText(slot, text); },
              Qt::QueuedConnection);
      }) {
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
    m_lastComplete = std::min(firstPart, partCount) - 1;
    m_watch.reset();
    m_openEnd.reset();
    m_sendsWhole = false;
    m_wholeResourceSlot = 0;
    m_wholeClaimedBy.store(0);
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

bool PartRunner::claimWholeResource(DownloadSlot &slot) {
    int none = 0;
    if (!m_wholeClaimedBy.compare_exchange_strong(none, slot.number))
        return none == slot.number;
    for (auto &other : m_slots) {
        if (other.get() != &slot && other->busy.load())
            other->abandoned.store(true);
    }
    return true;
}

void PartRunner::prepareClients(const JobEntries &entries, const Settings &settings) {
    const struct {
        const QString &host;
        int port;
    } proxies[] = {{settings.ProxyServer1, settings.ProxyPort1},
                   {settings.ProxyServer2, settings.ProxyPort2}};
    for (int i = 0; i < 2; ++i) {
        HttpClient &client = m_slots[i]->client;
        client.setUsername(entries.user);
        client.setPassword(entries.password);
        client.setBasicAuthentication(!entries.user.isEmpty());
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
    for (auto &slot : m_slots) {
        if (slot->busy.load() && slot->carriesWhole.load()) {
            slot->abandoned.store(true);
            m_sendsWhole = true;
        }
    }
}

void PartRunner::closing() {
    setScheduler(JobPhase::Scheduler::Off);
    m_releaseWorkers.store(true);
    for (auto &slot : m_slots)
        slot->client.abort();
}

void PartRunner::finishPart(DownloadSlot &slot, const PartOutcome &outcome) {
    callOver([this, &slot, outcome] { PartFinished(slot, outcome); });
}

void PartRunner::finishLook(DownloadSlot &slot, const FreshLook::Result &result) {
    callOver([this, &slot, result] { lookFinished(slot, result); });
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
    try {
        m_view.setSlotStatus(slot, text);
    } catch (...) {
        // A status line that cannot take the text loses one report, nothing more.
    }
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
        } else if (m_wholeClaimedBy.load() != 0) {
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
    if (std::exchange(slot.showsRest, false))
        m_view.setSlotStatus(slot.number, SlotIdleText);

    PartExpectation &expected = slot.expected;
    expected.partNumber = partNumber;
    expected.partCount = m_parts.partCount();
    expected.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    expected.size = m_job.size;
    expected.identity = m_job.identity;
    expected.requested = byteRangeOf(partNumber, m_job.PartSizeMB);
    expected.trusted = m_watch.trusted();
    expected.openEnded = m_openEnd && !m_openEnd->ended();
    slot.partIndex = assignment.part;
    slot.transfer.startTick = double(tickCount());
    slot.carriesWhole.store(false);
    slot.abandoned.store(false);

    THTTPDownloader *worker =
        slot.number == 1 ? static_cast<THTTPDownloader *>(new THTTPDownloader1(*this, slot))
                         : new THTTPDownloader2(*this, slot);
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

void PartRunner::PartFinished(DownloadSlot &slot, const PartOutcome &outcome) {
    // Progress reports wait while the overall count changes; the gate opens however this ends.
    ProgressGate.store(false);
    const auto reopenGate = qScopeGuard([this] { ProgressGate.store(true); });

    const int slotIndex = slot.number - 1;
    const int partNumber = slot.partIndex + 1;
    if (slot.carriesWhole.load())
        m_sendsWhole = true;
    if (!outcome.ok || slot.abandoned.load()) {
        // The slot that took the whole file did not bring it: the next answer may take it.
        int claimant = slot.number;
        m_wholeClaimedBy.compare_exchange_strong(claimant, 0);
    }
    if (slot.abandoned.load()) {
        // The plan dropped this part while it was in transfer, the other slot carries the whole
        // file, or a stop did not wait for it.
        m_parts.giveBack(slotIndex);
        m_view.setSlotStatus(slot.number, SlotIdleText);
        return;
    }
    if (outcome.ok) {
        // Two answers may have been in flight before the first one told the resource's identity.
        // Such an answer is evidence like any other: the part is fetched again, and a fresh look
        // judges the resource.
        if (const auto mismatch = m_job.identity.mismatchIn(outcome.identity, m_watch.trusted())) {
            const auto verdict =
                answerDiffered(slot, mismatch->what, std::nullopt,
                               QStringLiteral("Antwort weicht ab: %1").arg(mismatch->detail));
            if (verdict == PartQueue::Verdict::DiffersTooOften)
                m_events.partFailed(StopReason::AnswersDiffer,
                                    differsTooOftenText(partNumber, mismatch->detail));
            return;
        }
        m_parts.succeeded(slotIndex);
        ++m_finishedParts;
        m_lastComplete = std::max(m_lastComplete, slot.partIndex);
        m_view.setSlotStatus(slot.number, SlotIdleText);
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
            learnSize(outcome.size);
        }
        showOverallCount();
        m_events.partDone();
        return;
    }

    // A 416 to a part of a plan whose size nobody tells: the resource ends before that part.
    if (outcome.status == 416 && m_job.size < 0 && m_openEnd &&
        answerOpenEnd(slot.partIndex, OpenEndPlan::Event::PastEnd, -1)) {
        m_view.setSlotStatus(slot.number, SlotIdleText);
        showOverallCount();
        m_events.partDone();
        return;
    }
    if (outcome.differs) {
        const auto verdict =
            answerDiffered(slot, outcome.differs, outcome.retryAfterSeconds, outcome.cause);
        if (verdict == PartQueue::Verdict::DiffersTooOften)
            m_events.partFailed(StopReason::AnswersDiffer,
                                differsTooOftenText(partNumber, outcome.differsDetail));
        return;
    }

    // A failed part never counts as finished; it waits for another attempt or a resume.
    const PartQueue::Verdict verdict =
        m_parts.failed(slotIndex, {failureKind(outcome), outcome.retryAfterSeconds, outcome.cause});
    slot.showsRest = true; // whatever the line shows now, it becomes the idle text
    showIdleSlot(slot);
    if (outcome.stopReason) {
        m_events.partFailed(*outcome.stopReason,
                            QStringLiteral("Teil %1: %2").arg(partNumber).arg(outcome.error));
        return;
    }
    switch (verdict) {
    case PartQueue::Verdict::TryAgain:
        return;
    case PartQueue::Verdict::DiffersTooOften:
        m_events.partFailed(StopReason::AnswersDiffer,
                            differsTooOftenText(partNumber, outcome.differsDetail));
        return;
    case PartQueue::Verdict::BrokenTooOften:
        m_events.partFailed(StopReason::BodiesBroken,
                            QStringLiteral("Teil %1 brach %2-mal mitten in der Übertragung ab (%3)")
                                .arg(partNumber)
                                .arg(PartQueue::MaxBrokenBodies)
                                .arg(outcome.error));
        return;
    case PartQueue::Verdict::RefusedEverywhere:
        m_events.partFailed(StopReason::ResourceRefused,
                            QStringLiteral("Teil %1 wurde über beide Netzwege abgelehnt (%2)")
                                .arg(partNumber)
                                .arg(outcome.error));
        return;
    }
}

PartQueue::Verdict PartRunner::answerDiffered(DownloadSlot &slot, Discrepancies what,
                                              std::optional<int> retryAfter, const QString &cause) {
    const int slotIndex = slot.number - 1;
    const PartQueue::Verdict verdict =
        m_parts.failed(slotIndex, {PartQueue::FailureKind::Differs, retryAfter, cause});
    slot.showsRest = true;
    showIdleSlot(slot);
    m_differedOn = slotIndex;
    m_watch.answerDiffered(what);
    return verdict;
}

void PartRunner::startLookIfDue() {
    if (!m_watch.lookWanted())
        return;
    const int other = 1 - m_differedOn;
    int chosen = -1;
    for (const int candidate : {other, m_differedOn}) {
        if (!isBusy(candidate + 1) && !m_parts.inFlight(candidate) && !m_parts.rest(candidate)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen < 0)
        return;
    DownloadSlot &slot = *m_slots[chosen];
    const auto sample = sampleForLook(m_watch.lookStarted());
    if (!sample) {
        m_watch.nothingToCompare();
        return;
    }
    slot.busy.store(true);
    slot.partIndex = -1;
    if (std::exchange(slot.showsRest, false))
        m_view.setSlotStatus(slot.number, SlotIdleText);
    auto *worker = new FreshLookWorker(*this, slot, m_job.identity, *sample, m_watch.trusted());
    slot.downloader = worker;
    worker->start(QThread::NormalPriority);
}

std::optional<ByteSample> PartRunner::sampleForLook(int which) const {
    if (m_lastComplete < 0)
        return std::nullopt;
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    const qint64 partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    // The end of the last complete part; a second look takes the start of the first one.
    if (which == 0)
        return ByteSample::tailOf(partFileOf(partFolder, QString::number(m_lastComplete + 1)),
                                  qint64(m_lastComplete) * partBytes);
    const int part = m_parts.firstIncomplete() > 0 ? 0 : m_lastComplete;
    return ByteSample::headOf(partFileOf(partFolder, QString::number(part + 1)),
                              qint64(part) * partBytes);
}

void PartRunner::lookFinished(DownloadSlot &slot, const FreshLook::Result &result) {
    const ResourceWatch::Verdict verdict = m_watch.lookEnded(result);
    switch (verdict.kind) {
    case ResourceWatch::Verdict::Kind::NoVerdict:
        // The look's path failed: it rests like any path, and the look is tried again.
        m_parts.failed(slot.number - 1,
                       {PartQueue::FailureKind::Path, std::nullopt,
                        QStringLiteral("Prüfung der Datei: %1").arg(verdict.text)});
        slot.showsRest = true;
        m_differedOn = slot.number - 1;
        return;
    case ResourceWatch::Verdict::Kind::LookAgain:
        return;
    case ResourceWatch::Verdict::Kind::Same:
        if (!verdict.text.isEmpty())
            m_view.setOverallStatus(verdict.text);
        return;
    case ResourceWatch::Verdict::Kind::Changed:
        m_events.partFailed(StopReason::ResourceChanged, verdict.text);
        return;
    }
}

bool PartRunner::answerOpenEnd(int part, OpenEndPlan::Event event, qint64 lastByte) {
    if (!m_openEnd)
        m_openEnd.emplace(qint64(m_job.PartSizeMB) * BytesPerMB, m_parts.partCount());
    const OpenEndPlan::Decision decision = m_openEnd->answer(part + 1, event, lastByte);
    if (decision.contradiction) {
        // Answers that cannot all be true: the resource itself is in question.
        m_watch.answerDiffered(Discrepancy::Size);
        return false;
    }
    if (decision.partCount > m_parts.partCount()) {
        try {
            m_parts.grow(decision.partCount);
        } catch (const AppError &e) {
            m_events.partFailed(StopReason::FileError, e.message());
            return true;
        }
    } else if (decision.partCount < m_parts.partCount()) {
        dropPartsFrom(decision.partCount);
    }
    m_events.planGrew(decision.size);
    return true;
}

void PartRunner::dropPartsFrom(int partCount) {
    for (auto &slot : m_slots) {
        if (slot->busy.load() && slot->partIndex >= partCount)
            slot->abandoned.store(true);
    }
    // The files of parts past the end go too (a worker still writing one writes into nothing),
    // so that the join leaves an empty folder it can remove.
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    for (int part = partCount; part < m_parts.partCount(); ++part)
        QFile::remove(partFileOf(partFolder, QString::number(part + 1)));
    m_parts.shrink(partCount);
}

void PartRunner::takeWholeResource(DownloadSlot &slot) {
    // The server sends the whole file to every part request: the part that just arrived holds
    // it, so the plan becomes that one part and every other part is dropped.
    const QString partFolder = partFolderOf(m_job.entries.outputFile);
    for (auto &other : m_slots) {
        if (other.get() != &slot && other->busy.load())
            other->abandoned.store(true);
    }
    const QString arrived = partFileOf(partFolder, QString::number(slot.partIndex + 1));
    const QString first = partFileOf(partFolder, QStringLiteral("1"));
    if (arrived != first) {
        QFile::remove(first);
        if (!QFile::rename(arrived, first)) {
            m_events.partFailed(StopReason::FileError,
                                QStringLiteral("Die Teildatei %1 kann nicht in %2 umbenannt werden")
                                    .arg(arrived, first));
            return;
        }
    }
    m_parts.collapseToOne();
    m_finishedParts = 1;
    m_lastComplete = 0;
    m_sendsWhole = true;
    m_wholeResourceSlot = slot.number;
    m_events.planBecameOne();
}

void PartRunner::learnSize(qint64 size) {
    if (size < 0 || m_job.size >= 0)
        return;
    // A plan made without a size has one part; the first answer tells how many it needs.
    if (m_parts.partCount() == 1 && size > qint64(m_job.PartSizeMB) * BytesPerMB) {
        try {
            m_parts.grow(partCountFor(size, m_job.PartSizeMB));
        } catch (const AppError &e) {
            m_events.partFailed(StopReason::FileError, e.message());
            return;
        }
    }
    m_events.planGrew(size);
}

void PartRunner::showIdleSlot(DownloadSlot &slot) {
    const auto rest =
        m_mode != JobPhase::Scheduler::Off ? m_parts.rest(slot.number - 1) : std::nullopt;
    if (rest) {
        m_view.setSlotStatus(slot.number, restingText(*rest));
        slot.showsRest = true;
    } else if (std::exchange(slot.showsRest, false)) {
        m_view.setSlotStatus(slot.number, SlotIdleText);
    }
}

void PartRunner::clearSlotLines() {
    for (auto &slot : m_slots) {
        slot->showsRest = false;
        m_view.setSlotStatus(slot->number, SlotIdleText);
    }
}

void PartRunner::showOverallCount() {
    if (m_wholeResourceSlot > 0) {
        m_view.setOverallStatus(
            QStringLiteral("Der Server liefert keine Teilbereiche: die Datei kommt in einem Stück "
                           "über Downloadthread %1")
                .arg(m_wholeResourceSlot));
        return;
    }
    m_view.setOverallStatus(QStringLiteral("%1 von %2 Teile fertiggestellt")
                                .arg(m_finishedParts)
                                .arg(m_parts.partCount()));
}
