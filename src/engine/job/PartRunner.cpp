#include "engine/job/PartRunner.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "common/TickCount.h"
#include "engine/parts/PartFolder.h"
#include "engine/parts/PartPlan.h"

#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>

namespace {

constexpr int SchedulerIntervalMs = 500;

const QString SlotIdleText = QStringLiteral("Keine Aktion");

QString restingText(const PartQueue::Rest &rest) {
    return QStringLiteral("Netzweg gestört (%1), nächster Versuch in %2 %3")
        .arg(rest.reason)
        .arg(rest.secondsLeft)
        .arg(rest.secondsLeft == 1 ? QStringLiteral("Sekunde") : QStringLiteral("Sekunden"));
}

PartQueue::FailureKind failureKind(const PartOutcome &outcome) {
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
    m_sendsWhole = false;
    m_wholeResourceSlot = 0;
    for (auto &slot : m_slots) {
        slot->busy.store(false);
        slot->abandoned.store(false);
        slot->carriesWhole.store(false);
    }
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
    // A blocking call-over, except that a closing program releases the worker.
    auto ran = std::make_shared<QSemaphore>();
    QMetaObject::invokeMethod(
        this,
        [this, &slot, outcome, ran] {
            guarded([&] { PartFinished(slot, outcome); });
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
    if (m_mode == JobPhase::Scheduler::HandOut) {
        if (!m_parts.partsLeft()) {
            m_events.allHandedOut();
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
    slot.partIndex = assignment.part;
    slot.transfer.startTick = double(tickCount());
    slot.carriesWhole.store(false);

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
    if (slot.abandoned.load()) {
        // The plan dropped this part while it was in transfer, or a stop did not wait for it.
        m_parts.failed(slotIndex, {});
        m_view.setSlotStatus(slot.number, SlotIdleText);
        return;
    }
    if (outcome.ok) {
        // Two answers may have been in flight before the first one told the resource's identity.
        if (const auto change = m_job.identity.changeIn(outcome.identity)) {
            m_parts.failed(slotIndex, {});
            m_view.setSlotStatus(slot.number, SlotIdleText);
            m_events.partFailed(StopReason::ResourceChanged,
                                QStringLiteral("Teil %1: %2").arg(partNumber).arg(*change));
            return;
        }
        m_parts.succeeded(slotIndex);
        ++m_finishedParts;
        m_view.setSlotStatus(slot.number, SlotIdleText);
        m_events.identitySeen(outcome.identity);
        if (outcome.wholeResource && m_parts.partCount() > 1)
            takeWholeResource(slot);
        else
            learnSize(outcome.size);
        showOverallCount();
        m_events.partDone();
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
    case PartQueue::Verdict::DiffersTooOften: // not reported as such before the fresh look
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
