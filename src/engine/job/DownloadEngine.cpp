#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"

namespace {

constexpr int SchedulerIntervalMs = 500;
constexpr int JoinIntervalMs = 500;
constexpr int StopIntervalMs = 1000;

} // namespace

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, QObject *parent)
    : DownloadEngine(view, settings, Options{}, parent) {}

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, Options options,
                               QObject *parent)
    : QObject(parent), m_core(*this, view, settings, std::move(options),
                              [this](const RunnerEvent &event) { m_reports.enter(event); }),
      m_reports(m_core), m_start(m_core), m_resume(m_core, m_core.options.lookDeadline),
      m_stop(m_core, m_start), m_join(m_core, m_stop) {
    m_core.activityHeard = [this](const JobActivity &activity) { emit jobActive(activity); };
    m_core.endHeard = [this](const JobEnd &end) { emit jobEnded(end); };
    using P = JobPhase::Phase;
    const struct {
        QTimer &timer;
        int interval;
        std::function<void()> tick;
        const char *what;
        JobSteps::Phases runsIn;
    } timers[] = {
        {m_core.ThreadTimer,
         SchedulerIntervalMs,
         [this] { ThreadTimerTimer(); },
         "ThreadTimer",
         {P::Running, P::LastParts}},
        {m_core.ReadyTimer,
         JoinIntervalMs,
         [this] { m_join.ReadyTimerTimer(); },
         "ReadyTimer",
         {P::LastParts}},
        {m_core.CancelTimer,
         StopIntervalMs,
         [this] { m_stop.CancelTimerTimer(); },
         "CancelTimer",
         {P::Stopping}},
    };
    // Parts the disk could not keep count for nothing in every phase that has parts.
    m_core.files.onPartsLost([this](const std::vector<int> &numbers, const QString &error) {
        m_core.steps.enter(
            m_core.steps.stamp("parts lost", {P::Probing, P::Running, P::LastParts, P::Stopping,
                                              P::StopUnrecorded, P::Joining}),
            [this, numbers, error] { m_reports.partsLost(numbers, error); });
    });
    for (const auto &t : timers) {
        t.timer.setInterval(t.interval);
        connect(&t.timer, &QTimer::timeout, this,
                [this, tick = t.tick, what = t.what, runsIn = t.runsIn] {
                    // A step under way, or its error box, holds the queue: this tick skips its
                    // turn rather than wait behind it, and the next one comes.
                    if (m_core.steps.busy())
                        return;
                    m_core.steps.enter(m_core.steps.stamp(what, runsIn), tick);
                });
    }
}

DownloadEngine::~DownloadEngine() {
    windowClosing();
}

void DownloadEngine::ThreadTimerTimer() {
    if (m_core.runner.noteBytesArrived())
        m_core.phase.bytesArrived();
    emit jobActive(m_core.activity(false));
    if (m_core.phase.pathsDeadForGood() &&
        (m_core.parts().partsLeft() || m_core.runner.anyBusy())) {
        // The paths answered, but nothing that could be kept: the job ends for what the answers
        // were, not for a dead line.
        const qint64 seconds = m_core.options.giveUpMs / 1000;
        if (const auto unreadable = m_core.runner.unreadableSinceBytes())
            m_core.giveUp(StopReason::AnswersUnreadable,
                          QStringLiteral("Der Server sendet seit %1 Sekunden nur Antworten, die "
                                         "nicht gelesen werden können (zuletzt: %2); mit "
                                         "\"Projekt laden\" geht es später weiter")
                              .arg(seconds)
                              .arg(*unreadable));
        else if (const auto differing = m_core.runner.differingSinceBytes())
            m_core.giveUp(StopReason::AnswersDiffer,
                          QStringLiteral("Der Server sendet seit %1 Sekunden nur Antworten, die "
                                         "nicht zur Datei passen (zuletzt: %2); mit \"Projekt "
                                         "laden\" geht es später weiter")
                              .arg(seconds)
                              .arg(*differing));
        else
            m_core.giveUp(StopReason::PathsDead,
                          QStringLiteral("Über keinen der beiden Netzwege kam seit %1 Sekunden "
                                         "ein Byte an; mit \"Projekt laden\" geht es später "
                                         "weiter")
                              .arg(seconds));
    } else {
        m_core.keepRecordWhileRunning();
    }
    m_core.runner.tick();
}

void DownloadEngine::abortProbe() {
    m_core.probe.abort();
    m_resume.abortLook();
}

void DownloadEngine::windowClosing() {
    if (m_core.phase.phase() == JobPhase::Phase::Closed)
        return;
    m_core.steps.close(m_core.steps.stamp("Fenster schließt", JobSteps::Phases::allBut({})),
                       [this] { close(); });
}

void DownloadEngine::close() {
    const JobPhase::Phase phase = m_core.phase.phase();
    // Whatever waits behind the close, or answers a question of the job before it, is stale.
    m_core.steps.nextGeneration();
    // A join keeps its own record of how far it got, from its own thread: nothing may write over
    // it with what the window knew before the join began.
    const bool recordParts = m_core.phase.hasPlan() && phase != JobPhase::Phase::Stopped &&
                             phase != JobPhase::Phase::Joining;
    m_core.phase.windowClosing();
    m_core.applyPhase();
    abortProbe();
    // A start's probe or a resume's look under way: what it brings is stale, and the files it
    // opened are given up now.
    const bool startWaits = m_start.closing();
    if (m_resume.closing() || startWaits)
        m_core.files.abandon();
    m_core.runner.closing();
    m_join.closing();
    if (!recordParts)
        return;
    // What is complete stays complete: the next "Projekt laden" starts at the first part that
    // is not. A record that cannot be written leaves the last one, which is never ahead.
    try {
        m_core.keepRecord(true);
    } catch (const AppError &) {
    }
    m_core.files.flush();
}
