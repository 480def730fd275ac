#include "engine/job/DownloadEngine.h"

#include "common/ErrorBox.h"
#include "engine/job/TickCount.h"

#include <QSemaphore>

namespace {
constexpr int SchedulerIntervalMs = 500;
constexpr int JoinIntervalMs = 500;
constexpr int StopIntervalMs = 1000;
} // namespace

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, QObject *parent)
    : DownloadEngine(view, settings, Options{}, parent) {}

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, Options options,
                               QObject *parent)
    : QObject(parent), m_view(view), m_settings(settings), m_options(std::move(options)),
      m_job(steadyMilliseconds), m_phase(steadyMilliseconds, m_options.giveUpMs),
      m_progress(m_job.ProgressGate, m_options.separators, [this](int slot, QString text) {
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
            m_progress.HTTPWorkBegin(slot, size);
        };
        slot.client.onWork = [this, &slot](qint64 count) { m_progress.HTTPWork(slot, count); };
    }

    const struct {
        QTimer &timer;
        int interval;
        void (DownloadEngine::*tick)();
    } timers[] = {
        {ThreadTimer, SchedulerIntervalMs, &DownloadEngine::ThreadTimerTimer},
        {ReadyTimer, JoinIntervalMs, &DownloadEngine::ReadyTimerTimer},
        {CancelTimer, StopIntervalMs, &DownloadEngine::CancelTimerTimer},
    };
    for (const auto &t : timers) {
        t.timer.setInterval(t.interval);
        connect(&t.timer, &QTimer::timeout, this,
                [this, tick = t.tick] { guarded([this, tick] { (this->*tick)(); }); });
    }
}

DownloadEngine::~DownloadEngine() {
    windowClosing();
    if (m_joinThread)
        m_joinThread->wait();
    for (auto &slot : m_slots) {
        if (QThread *worker = slot->downloader.data()) {
            worker->wait();
            delete worker;
        }
    }
}

void DownloadEngine::guarded(const std::function<void()> &handler) {
    runGuarded([this](const QString &text) { m_view.showError(text); }, handler);
}

void DownloadEngine::finishPart(DownloadSlot &slot, const PartOutcome &outcome) {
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

void DownloadEngine::showProgressText(int slot, const QString &text) {
    try {
        m_view.setSlotStatus(slot, text);
    } catch (...) {
        // A status line that cannot take the text loses one report, nothing more.
    }
    m_job.ProgressGate.store(true);
}

void DownloadEngine::resetJobRun() {
    m_wholeResourceSlot = 0;
    for (auto &slot : m_slots) {
        slot->busy.store(false);
        slot->abandoned.store(false);
    }
}

void DownloadEngine::abortProbe() {
    if (HttpClient *probe = m_probeInFlight.load())
        probe->abort();
}

void DownloadEngine::windowClosing() {
    if (m_phase.phase() == JobPhase::Phase::Closed)
        return;
    const bool recordParts = m_phase.hasPlan() && m_phase.phase() != JobPhase::Phase::Stopped;
    m_phase.windowClosing();
    ThreadTimer.stop();
    ReadyTimer.stop();
    CancelTimer.stop();
    abortProbe();
    m_releaseWorkers.store(true);
    m_joinCancel.store(true);
    for (auto &slot : m_slots)
        slot->client.abort();
    if (!recordParts)
        return;
    // What is complete stays complete: the next "Projekt laden" starts at the first part that
    // is not. A record that cannot be written leaves the last one, which is never ahead.
    try {
        keepRecord(true);
    } catch (const AppError &) {
    }
}
