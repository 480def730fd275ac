#include "engine/job/DownloadEngine.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"
#include "common/PartSizeText.h"
#include "common/PlatformErrors.h"
#include "common/TickCount.h"
#include "engine/disk/DiskRoom.h"
#include "engine/disk/OutputPathCheck.h"
#include "engine/disk/PartFolderCheck.h"
#include "engine/http/HttpRequestError.h"
#include "engine/job/ResumeCheck.h"
#include "engine/job/StopMessage.h"
#include "engine/plan/EntryCheck.h"
#include "engine/plan/PartPlan.h"
#include "storage/ProjectFile.h"

#include <algorithm>
#include <cerrno>

namespace {

constexpr int SchedulerIntervalMs = 500;
constexpr int JoinIntervalMs = 500;
constexpr int StopIntervalMs = 1000;

const QString StopWaitingText = QStringLiteral("Warten auf beenden der Threads...");

// An output whose place cannot take the file is refused before the first byte, with the error
// the join would meet at its end; the status line's details say which file and what to do.
void refuseUnwritableOutput(DownloadView &view, const QString &outputFile) {
    if (const auto why = outputPlaceRefusal(outputFile)) {
        view.setOverallDetails(*why);
        throw AppError(fileErrorText(EACCES));
    }
}

void switchTimer(QTimer &timer, bool on) {
    // A timer that runs keeps its rhythm: switching it on again must not postpone its tick.
    if (!on)
        timer.stop();
    else if (!timer.isActive())
        timer.start();
}

// The plan a resume goes on with. The two records are written job file first, so the job file's
// plan is never older than the project file's: a crash between their writes leaves a project
// file whose line 6 lags (or was lowered by hand), never one ahead. A plan whose end is open
// only says how far it had grown: a resume never shrinks it.
int resumedPartCount(const ProjectFileData &data, const std::optional<JobRecord> &record) {
    if (!record)
        return data.partCount;
    return record->identity.size >= 0 ? record->partCount
                                      : std::max(record->partCount, data.partCount);
}

// The parts the records name complete. The job file keeps them; one of the first format keeps
// none, and then line 5 of the project file counts them, their lengths as the plan gives them.
// Every part was complete when a join began.
RecordedParts recordedPartsOf(const ProjectFileData &data, const std::optional<JobRecord> &record,
                              int recordedJoined) {
    if (record && record->complete && recordedJoined == 0)
        return *record->complete;
    RecordedParts parts;
    const int complete =
        recordedJoined > 0 ? data.partCount : std::min(data.partsHandedOut, data.partCount);
    for (int part = 0; part < complete; ++part)
        parts.emplace_hint(parts.end(), part, PartDigest{});
    if (record && record->complete) {
        for (const auto &[part, digest] : *record->complete)
            parts.insert_or_assign(part, digest);
    }
    return parts;
}

} // namespace

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, QObject *parent)
    : DownloadEngine(view, settings, Options{}, parent) {}

DownloadEngine::DownloadEngine(DownloadView &view, Settings &settings, Options options,
                               QObject *parent)
    : QObject(parent), m_view(view), m_settings(settings), m_options(std::move(options)),
      m_phase(steadyMilliseconds, m_options.giveUpMs), m_steps(m_phase, view),
      m_probe(m_options.limits), m_resumeLook(m_options.limits, m_options.lookDeadline),
      m_runner(
          view, m_job, *this,
          {m_options.limits, m_options.separators, m_options.progressText, m_options.lookDeadline},
          steadyMilliseconds) {
    using P = JobPhase::Phase;
    const struct {
        QTimer &timer;
        int interval;
        void (DownloadEngine::*tick)();
        const char *what;
        JobSteps::Phases runsIn;
    } timers[] = {
        {ThreadTimer,
         SchedulerIntervalMs,
         &DownloadEngine::ThreadTimerTimer,
         "ThreadTimer",
         {P::Running, P::LastParts}},
        {ReadyTimer,
         JoinIntervalMs,
         &DownloadEngine::ReadyTimerTimer,
         "ReadyTimer",
         {P::LastParts}},
        {CancelTimer,
         StopIntervalMs,
         &DownloadEngine::CancelTimerTimer,
         "CancelTimer",
         {P::Stopping}},
    };
    // Parts the disk could not keep count for nothing in every phase that has parts.
    m_files.onPartsLost([this](const std::vector<int> &numbers, const QString &error) {
        m_steps.enter(m_steps.stamp("parts lost", {P::Probing, P::Running, P::LastParts,
                                                   P::Stopping, P::StopUnrecorded, P::Joining}),
                      [this, numbers, error] { partsLost(numbers, error); });
    });
    for (const auto &t : timers) {
        t.timer.setInterval(t.interval);
        connect(&t.timer, &QTimer::timeout, this,
                [this, tick = t.tick, what = t.what, runsIn = t.runsIn] {
                    // A step under way, or its error box, holds the queue: this tick skips its
                    // turn rather than wait behind it, and the next one comes.
                    if (m_steps.busy())
                        return;
                    m_steps.enter(m_steps.stamp(what, runsIn), [this, tick] { (this->*tick)(); });
                });
    }
}

DownloadEngine::~DownloadEngine() {
    windowClosing();
}

void DownloadEngine::applyPhase() {
    const JobPhase::Timers timers = m_phase.timers();
    m_runner.setScheduler(timers.scheduler);
    switchTimer(ThreadTimer, timers.scheduler != JobPhase::Scheduler::Off);
    switchTimer(ReadyTimer, timers.ready);
    switchTimer(CancelTimer, timers.cancel);
    if (!m_phase.holdsLock() && m_files.lockHeld())
        m_files.releaseLock();
}

// --- Start --------------------------------------------------------------------------------

void DownloadEngine::btnStartClick() {
    using P = JobPhase::Phase;
    m_steps.click(m_steps.stamp("Download starten", {P::Idle, P::Stopped}),
                  [this] { beginStart(); });
    probeIfDue();
}

void DownloadEngine::beginStart() {
    const JobEntries entries = m_view.entries();
    const int partSize = m_settings.PartSizeMB;
    if (!partSizeFitsPlan(partSize))
        throw AppError(invalidPartSizeText(partSize));
    checkJobEntries(entries);
    checkOutputPath(entries.outputFile);
    refuseUnwritableOutput(m_view, entries.outputFile);
    // The folder is this job's before the server is asked: a second program that starts the
    // same output is refused here, before it writes anything.
    m_earlier = m_files.open(entries.outputFile, entries.url, partSize);

    m_steps.nextGeneration();
    m_view.setOverallStatus(QStringLiteral("Starte Threads..."));
    m_view.setControlState(WindowState::Running);
    m_phase.startClicked();
    m_endAnnounced = false;
    m_stopRecording = false;
    applyPhase();
    m_job = DownloadJob();
    m_job.entries = entries;
    m_job.PartSizeMB = partSize;
    m_runner.reset(0, 0);
    m_runner.prepareClients(entries, m_settings);
    m_wait = Wait::Probe;
    // A click that waited behind another step asks the server once the queue is idle.
    waitLater();
}

void DownloadEngine::waitLater() {
    QMetaObject::invokeMethod(
        this, [this] { m_view.guarded([this] { waitIfDue(); }); }, Qt::QueuedConnection);
}

void DownloadEngine::waitIfDue() {
    if (m_wait == Wait::Probe)
        probeIfDue();
    else if (m_wait == Wait::ResumeLook)
        lookIfDue();
}

void DownloadEngine::probeIfDue() {
    if (m_wait != Wait::Probe || m_waiting)
        return;
    if (m_steps.busy()) {
        waitLater();
        return;
    }
    // The probe waits outside every step: the window lets a stop and a close through, and each
    // is a step of its own that moves the phase on. What the probe brings is a step stamped
    // before the wait, dropped when the phase moved on meanwhile; the stop or the close gave the
    // start's files up already.
    const auto stamp = m_steps.stamp("Größe ermittelt", {JobPhase::Phase::Probing});
    WaitEnd<ProbedResource> end;
    m_waiting = true;
    try {
        end.value = m_probe.run(m_job.entries, [this] { m_view.passCloseRequests(); });
    } catch (...) {
        end.error = std::current_exception();
    }
    m_waiting = false;
    m_wait = Wait::None;
    m_steps.click(stamp, [this, end] { probeEnded(end); });
}

void DownloadEngine::probeEnded(const WaitEnd<ProbedResource> &end) {
    try {
        if (end.error)
            std::rethrow_exception(end.error);
        const ProbedResource &probed = *end.value;
        if (!probed.announced)
            throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt "
                                          "nichts herunterzuladen."));
        const JobEntries &entries = m_job.entries;
        const int partSize = m_job.PartSizeMB;
        // Without a size the plan starts with one part; the first answer tells the rest.
        m_job.size = probed.size;
        m_job.identity = probed.identity;
        // Parts an earlier start left in the folder are replaced, not counted: looking at each of
        // them would cost the window time in proportion to the folder. A size no disk holds is
        // refused for that, before the plan is made.
        checkRoomFor(entries.outputFile, partSize, m_job.size, 0);
        const int partCount = partCountFor(std::max<qint64>(probed.size, 0), partSize);
        m_runner.reset(partCount, 0);
        // The parts of an earlier job of this output are of another file now: they go, and the
        // user learns why. The same file keeps them until the new parts replace them.
        const auto change =
            m_earlier ? m_earlier->identity.mismatchIn(probed.identity) : std::nullopt;
        if (change)
            m_files.removeOldParts(m_earlier->partCount);
        // The plan runs once its first record is on disk, which the window does not wait for;
        // until then the start goes on as a probe would, and a stop leads where a probe's does.
        const QString changeNote =
            change ? QStringLiteral("Die Datei auf dem Server hat sich geändert (%1): die Teile "
                                    "des vorigen Downloads sind gelöscht, der Download beginnt "
                                    "von vorn")
                         .arg(change->detail)
                   : QString();
        using P = JobPhase::Phase;
        m_files.record(
            m_job, m_runner.planState(),
            [this, changeNote,
             stamp = m_steps.stamp("erster Eintrag des Plans", {P::Probing, P::Stopping})](
                const std::optional<QString> &error) {
                m_steps.enter(stamp,
                              [this, changeNote, error] { planRecorded(error, changeNote); });
            });
        m_phase.probed();
    } catch (const HttpRequestError &e) {
        startFailed();
        // A program asked to end gave up the probe: that is no failure to show.
        if (e.kind() == HttpRequestError::Kind::Aborted)
            return;
        throw;
    } catch (...) {
        startFailed();
        throw;
    }
}

void DownloadEngine::planRecorded(const std::optional<QString> &error, const QString &note) {
    if (error) {
        // A start that cannot record leaves nothing locked.
        startFailed();
        throw AppError(*error);
    }
    // A stop clicked meanwhile keeps the plan, as after its first tick.
    const bool running = m_phase.phase() == JobPhase::Phase::Probing;
    if (running && !note.isEmpty())
        m_view.setOverallStatus(note);
    m_phase.planMade();
    m_phase.recorded(0);
    applyPhase();
}

void DownloadEngine::startFailed() {
    // A stop that came before the plan's first record goes on without a plan.
    m_phase.startFailed();
    m_files.abandon();
    applyPhase();
}

void DownloadEngine::checkRoomFor(const QString &outputFile, int partSizeMB, qint64 size,
                                  qint64 bytesHeld) const {
    if (size < 0)
        return;
    // The parts, and during the join two of them more; what the job holds already counts.
    const qint64 needed = size + 2 * qint64(partSizeMB) * BytesPerMB - std::min(bytesHeld, size);
    checkDiskRoom(outputFile, needed, m_options.separators, m_options.freeRoom);
}

// --- Records ------------------------------------------------------------------------------

JobFiles::Recorded DownloadEngine::giveUpUnrecorded() {
    // The job cannot go on without its record; the stop says why and keeps what it can. A
    // record that fails once the job stops or joins changes nothing of how it ends.
    using P = JobPhase::Phase;
    return [this, stamp = m_steps.stamp("Eintrag", {P::Running, P::LastParts})](
               const std::optional<QString> &error) {
        if (error)
            m_steps.enter(stamp, [this, text = *error] { giveUp(StopReason::FileError, text); });
    };
}

void DownloadEngine::recordPlan() {
    try {
        m_files.record(m_job, m_runner.planState(), giveUpUnrecorded());
        m_phase.recorded(parts().changes());
    } catch (const AppError &e) {
        giveUp(StopReason::FileError, e.message());
    }
}

void DownloadEngine::keepRecord(bool force) {
    const int mark = parts().changes();
    if (!(force ? m_phase.recordBehind(mark) : m_phase.recordDue(mark)))
        return;
    m_files.record(m_job, m_runner.planState(), giveUpUnrecorded());
    m_phase.recorded(mark);
}

// --- The scheduler tick and what the part runner reports ------------------------------------

void DownloadEngine::ThreadTimerTimer() {
    if (m_runner.noteBytesArrived())
        m_phase.bytesArrived();
    emit jobActive(activity(false));
    if (m_phase.pathsDeadForGood() && (parts().partsLeft() || m_runner.anyBusy())) {
        const auto unreadable = m_runner.unreadableSinceBytes();
        giveUp(unreadable ? StopReason::AnswersUnreadable : StopReason::PathsDead,
               unreadable ? QStringLiteral("Der Server sendet seit %1 Sekunden nur Antworten, die "
                                           "nicht gelesen werden können (zuletzt: %2); mit "
                                           "\"Projekt laden\" geht es später weiter")
                                .arg(m_options.giveUpMs / 1000)
                                .arg(*unreadable)
                          : QStringLiteral("Über keinen der beiden Netzwege kam seit %1 Sekunden "
                                           "ein Byte an; mit \"Projekt laden\" geht es später "
                                           "weiter")
                                .arg(m_options.giveUpMs / 1000));
    } else {
        keepRecordWhileRunning();
    }
    m_runner.tick();
}

void DownloadEngine::partsReported(const RunnerEvent &event) {
    // The runner reports while it has parts or a look in motion: while the job runs or stops.
    // That the scheduler handed everything out counts only while it still hands out.
    using P = JobPhase::Phase;
    const bool handedOut = std::holds_alternative<PartEvent::AllHandedOut>(event);
    const auto stamp =
        handedOut ? m_steps.stamp("alle Teile vergeben", {P::Running})
                  : m_steps.stamp("Meldung der Teile", {P::Running, P::LastParts, P::Stopping});
    m_steps.enter(stamp, [this, event] {
        std::visit([this](const auto &reported) { report(reported); }, event);
    });
}

void DownloadEngine::report(const PartEvent::AllHandedOut &) {
    m_phase.allHandedOut();
    applyPhase();
}

void DownloadEngine::report(const PartEvent::PartComplete &event) {
    // The slot is free already; the part goes on disk with the next record, which names it.
    m_files.partComplete(event.part + 1);
    keepRecordWhileRunning();
}

void DownloadEngine::keepRecordWhileRunning() {
    const JobPhase::Phase phase = m_phase.phase();
    if (phase != JobPhase::Phase::Running && phase != JobPhase::Phase::LastParts)
        return;
    try {
        keepRecord(false);
    } catch (const AppError &e) {
        // The job cannot go on without its record; the stop says why and keeps what it can.
        giveUp(StopReason::FileError, e.message());
    }
}

void DownloadEngine::report(const PartEvent::IdentitySeen &event) {
    const ResourceIdentity before = m_job.identity;
    m_job.identity.fillFrom(event.seen);
    // What the answers tell of the resource must outlive the program: a resume checks its
    // answers against it.
    if (!(m_job.identity == before))
        recordPlan();
}

void DownloadEngine::partsLost(const std::vector<int> &numbers, const QString &error) {
    // Complete in transfer, but not on disk: they count for nothing, and the job cannot go on
    // with a disk that does not keep what it is given.
    for (const int number : numbers)
        m_runner.partDamaged(number - 1);
    giveUp(StopReason::FileError, QStringLiteral("Teil %1: %2").arg(numbers.front()).arg(error));
}

void DownloadEngine::report(const PartEvent::PlanGrew &event) {
    m_job.size = event.size;
    recordPlan();
}

void DownloadEngine::report(const PartEvent::PartsDropped &event) {
    // The shorter plan is on disk before the parts it no longer has go.
    recordPlan();
    m_files.removePartsAfter(event.partCount);
}

void DownloadEngine::report(const PartEvent::PlanBecameOne &) {
    recordPlan();
    m_files.removePartsAfterFirst();
}

void DownloadEngine::report(const PartEvent::LookNote &event) {
    m_view.setOverallStatus(event.text);
}

void DownloadEngine::report(const PartEvent::JobCannotGoOn &event) {
    giveUp(event.reason, event.text);
    if (event.errorBox)
        m_steps.showError(errorBoxText(*event.errorBox));
}

// --- Join ---------------------------------------------------------------------------------

void DownloadEngine::ReadyTimerTimer() {
    if (m_phase.phase() != JobPhase::Phase::LastParts)
        return;
    if (parts().partsLeft()) {
        // A part failed after everything was handed out, or the plan grew.
        m_phase.partsAgain();
        applyPhase();
        return;
    }
    // A fresh look still owes its verdict, or a record is on its way to the disk: no part is
    // joined before they are in. The last parts are put on disk and recorded first.
    if (m_runner.anyBusy() || m_runner.lookPending())
        return;
    if (m_files.partsUnsynced()) {
        recordPlan();
        return;
    }
    if (!m_files.recordsSettled())
        return;

    // A stop must not complete under a running join: it rewrites what the join still reads.
    m_phase.joinStarted();
    applyPhase();
    emit jobActive(activity(true));
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(QStringLiteral("Füge Teile zusammen..."));

    JoinJob join;
    join.outputFile = m_job.entries.outputFile;
    join.partFolder = partFolderOf(join.outputFile);
    join.partCount = parts().partCount();
    join.partBytes = qint64(m_job.PartSizeMB) * BytesPerMB;
    join.size = m_job.size;
    join.joinedParts = m_job.joinedParts;
    const PlanState state = m_runner.planState();
    join.recordJoined = m_files.joinRecorder(m_job, state);
    join.digests = state.complete;
    join.separators = m_options.separators;
    join.freeRoom = m_options.freeRoom;
    m_join.start(std::move(join),
                 [this, stamp = m_steps.stamp("Zusammenfügen beendet", {JobPhase::Phase::Joining})](
                     const JoinOutcome &outcome) {
                     m_steps.enter(stamp, [this, outcome] { joinFinished(outcome); });
                 });
}

void DownloadEngine::joinFinished(const JoinOutcome &outcome) {
    m_job.joinedParts = outcome.joinedParts;
    switch (outcome.kind) {
    case JoinOutcome::Kind::Joined:
        break;
    case JoinOutcome::Kind::PartsMissing:
        // The record keeps the parts that are complete: the resume looks at what the folder
        // holds and fetches the missing ones, and only they.
    case JoinOutcome::Kind::Failed:
        // Every part it still needs is on disk: after mending the cause a resume comes back here.
        stopAfterFailedJoin(outcome.text);
        throw AppError(outcome.text);
    case JoinOutcome::Kind::Damaged:
        partDamagedAtJoin(outcome);
        return;
    }

    // The join in place removed every part as it went; the job's records and folder remain.
    std::exception_ptr folderError;
    try {
        m_files.finishJoin();
    } catch (...) {
        folderError = std::current_exception();
    }
    m_job.joinedParts = 0;
    m_phase.joinDone();
    applyPhase();
    m_view.setOverallStatus(QStringLiteral("Download fertiggestellt"));
    m_runner.clearSlotLines();
    m_view.setControlState(WindowState::Idle);
    announceEnd(JobEnd{m_job.entries.outputFile, true, false, {}});
    // The output is complete; a folder that holds foreign files is only reported.
    if (folderError)
        std::rethrow_exception(folderError);
}

void DownloadEngine::partDamagedAtJoin(const JoinOutcome &outcome) {
    // The part is fetched again and the join goes on from where it stopped. The record no longer
    // names it before its file goes: a crash meanwhile must not take it for a whole part.
    m_runner.partDamaged(outcome.damagedPart);
    m_phase.partsAgain();
    recordPlan();
    m_files.removePart(outcome.damagedPart + 1);
    applyPhase();
    m_view.setStopEnabled(true);
    m_view.setOverallStatus(QStringLiteral("Teil %1 ist auf der Festplatte beschädigt und wird "
                                           "erneut geladen")
                                .arg(outcome.damagedPart + 1));
    m_view.setOverallDetails(outcome.text);
}

void DownloadEngine::stopAfterFailedJoin(const QString &text) {
    m_phase.joinFailed(StopReason::JoinFailed, text);
    completeStop();
}

// --- Stop and resume ----------------------------------------------------------------------

void DownloadEngine::btnDownStopClick() {
    using P = JobPhase::Phase;
    m_steps.click(m_steps.stamp("Download beenden", {P::Probing, P::Failed, P::Running,
                                                     P::LastParts, P::StopUnrecorded}),
                  [this] { stopClicked(); });
}

void DownloadEngine::stopClicked() {
    if (m_phase.phase() == JobPhase::Phase::StopUnrecorded) {
        // The project file could not be written at the stop: try again, once at a time.
        if (!m_stopRecording)
            completeStop();
        return;
    }
    const bool probing = std::exchange(m_wait, Wait::None) == Wait::Probe;
    m_phase.stopClicked();
    if (probing) {
        // The probe may wait a minute for a silent server; the stop does not. What it brings is
        // stale now: the stop goes on without a plan and gives the start's files up.
        if (m_waiting)
            m_probe.abort();
        startFailed();
    }
    beginStop();
}

void DownloadEngine::giveUp(StopReason reason, const QString &text) {
    // A part that fails while the job stops or joins changes nothing of how it ends, unless it
    // found the file changed: then the stop under way ends as a changed file.
    if (!m_phase.takes(JobPhase::giveUpEvent(reason)))
        return;
    const bool stopping = m_phase.phase() == JobPhase::Phase::Stopping;
    m_phase.gaveUp(reason, text);
    if (!stopping)
        beginStop();
}

void DownloadEngine::beginStop() {
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(StopWaitingText);
    // The whole file from a server without ranges would take as long as it takes, and a resume
    // fetches it again from its start in any case; a look's question goes with the job.
    m_runner.abandonForStop();
    applyPhase();
}

void DownloadEngine::CancelTimerTimer() {
    // A stop completes with every record on disk: the plan's first one may still be on its way.
    if (m_stopRecording || !m_files.recordsSettled())
        return;
    if (m_runner.anyBusy()) {
        m_view.setOverallStatus(StopWaitingText);
        return;
    }
    completeStop();
}

void DownloadEngine::completeStop() {
    // The first part not yet complete: a resume fetches it and everything after it.
    const int first = parts().firstIncomplete();
    if (!m_phase.hasPlan()) {
        finishStop(first);
        return;
    }
    // Whatever the reason, what was downloaded stays: only the user removes it, by a new start
    // of this output. The record catches up, so that a later "Projekt laden" looks at the parts
    // that are really there (and refuses when the file changed), and the stop completes once it
    // is on disk; the window goes on meanwhile.
    m_stopRecording = true;
    try {
        using P = JobPhase::Phase;
        m_files.record(
            m_job, m_runner.planState(),
            [this, first,
             stamp = m_steps.stamp("Eintrag des Stopps", {P::Stopping, P::StopUnrecorded})](
                const std::optional<QString> &error) {
                m_stopRecording = false;
                m_steps.enter(stamp, [this, first, error] { stopRecorded(first, error); });
            });
    } catch (const AppError &e) {
        m_stopRecording = false;
        stopRecorded(first, e.message());
    }
}

void DownloadEngine::stopRecorded(int first, const std::optional<QString> &error) {
    if (!error) {
        m_phase.recorded(parts().changes());
        finishStop(first);
        return;
    }
    // A stop no resume can mend keeps the last record, which is never ahead of the parts.
    if (!m_phase.stopEnd().resumable) {
        finishStop(first);
        return;
    }
    // Leave a way out: once the cause is mended, the stop can be tried again. Nothing moves any
    // more, so the desktop hears the end now, and the line says what waits.
    m_phase.stopRecordFailed();
    applyPhase();
    m_runner.clearSlotLines();
    m_view.setOverallStatus(QStringLiteral("Download angehalten: Die Projektdatei kann nicht "
                                           "geschrieben werden. Ursache beheben, dann erneut "
                                           "\"Download beenden\"."));
    m_view.setOverallDetails(*error);
    m_view.setStopEnabled(true);
    announceEnd(endOfStop(stopMessageNow(first)));
    throw AppError(*error);
}

StopMessage DownloadEngine::stopMessageNow(int first) const {
    const bool wholeFileFromStart = m_runner.sendsWhole() && first < parts().partCount();
    return stopMessage(m_phase.reason(), m_phase.reasonText(), m_phase.stopEnd(), m_phase.hasPlan(),
                       wholeFileFromStart);
}

JobEnd DownloadEngine::endOfStop(const StopMessage &message) const {
    return JobEnd{m_job.entries.outputFile, false,
                  !m_phase.reason() || *m_phase.reason() == StopReason::User, message.cause};
}

void DownloadEngine::finishStop(int first) {
    const StopMessage message = stopMessageNow(first);
    const JobEnd ended = endOfStop(message);
    const WindowState window = m_phase.stopEnd().window;
    m_phase.slotsFree();
    applyPhase();
    m_view.setOverallStatus(message.line);
    m_view.setOverallDetails(message.details);
    m_runner.clearSlotLines();
    m_view.setControlState(window);
    announceEnd(ended);
}

void DownloadEngine::announceEnd(const JobEnd &end) {
    if (std::exchange(m_endAnnounced, true))
        return;
    emit jobEnded(end);
}

void DownloadEngine::btnProjectLoadClick(const QString &path) {
    using P = JobPhase::Phase;
    if (path.isEmpty())
        return;
    m_steps.click(m_steps.stamp("Projekt laden", {P::Idle, P::Stopped}),
                  [this, path] { beginResume(path); });
    lookIfDue();
}

void DownloadEngine::beginResume(const QString &path) {
    // Read and check everything first, so a bad file changes nothing.
    ResumeFound &found = m_resume;
    found = ResumeFound{};
    ProjectFileData &data = found.data;
    readProjectFile(path, data);
    checkResumable(path, data);
    checkJobEntries(data.entries);
    refuseUnwritableOutput(m_view, data.entries.outputFile);
    // A job stopped before its first part may have lost its empty part folder; a start makes
    // one, so a resume does too. A folder of another job, or of this job running in another
    // program, is refused before anything in it changes.
    found.record = m_files.open(data.entries.outputFile, data.entries.url, data.partSizeMB);
    const auto &record = found.record;
    try {
        data.partCount = resumedPartCount(data, record);
        const int recordedJoined = record ? std::min(record->joinedParts, data.partCount) : 0;
        // What the folder holds of the plan, mended where no byte is lost: the parts lost or cut
        // short since they were recorded (the joined file's too) are fetched again, and only
        // they, by this one resume; the parts whole on disk that the record had not caught up
        // with are kept.
        const qint64 size = record ? record->identity.size : -1;
        const PartLengths lengths = PartLengths::of(
            data.partCount, qint64(data.partSizeMB) * BytesPerMB, size, recordedJoined);
        found.held =
            checkPartsForResume(partFolderOf(data.entries.outputFile), data.entries.outputFile,
                                lengths, recordedPartsOf(data, record, recordedJoined), size < 0);
        data.partCount = found.held.partCount;
        data.partsHandedOut = found.held.firstIncomplete;
        // The room is checked before the window changes, with the job's own output and part size.
        if (record)
            checkRoomFor(data.entries.outputFile, data.partSizeMB, size,
                         qint64(found.held.complete.size()) * lengths.partBytes);
    } catch (...) {
        m_files.abandon();
        throw;
    }
    // Nothing of the job left on disk (an emptied folder, or validators that changed before
    // the first part was complete): nothing is at stake, and the plan is made anew from the
    // file the server holds now, as by a new start. Otherwise the server is held against
    // what is on disk before it is trusted.
    found.anew = found.held.complete.empty() && found.held.joinedParts == 0;
    m_steps.nextGeneration();
    m_wait = Wait::ResumeLook;
    waitLater();
}

void DownloadEngine::lookIfDue() {
    if (m_wait != Wait::ResumeLook || m_waiting)
        return;
    if (m_steps.busy()) {
        waitLater();
        return;
    }
    // The look waits outside every step, as the start's probe does; a close meanwhile makes
    // what it brings stale, and has given the resume's files up.
    using P = JobPhase::Phase;
    const auto stamp = m_steps.stamp("Blick vor dem Fortsetzen", {P::Idle, P::Stopped});
    WaitEnd<ResumeLook::Verdict> end;
    ResumeFound &found = m_resume;
    m_waiting = true;
    try {
        if (found.anew) {
            const ProbedResource probed =
                m_probe.run(found.data.entries, [this] { m_view.passCloseRequests(); });
            if (!probed.announced)
                throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt "
                                              "nichts herunterzuladen."));
            ResumeLook::Verdict look;
            look.identity = probed.identity;
            look.identity.size = probed.size;
            found.data.partCount =
                partCountFor(std::max<qint64>(probed.size, 0), found.data.partSizeMB);
            found.held = HeldParts{};
            found.held.partCount = found.data.partCount;
            found.data.partsHandedOut = 0;
            end.value = look;
        } else {
            end.value = m_resumeLook.confirm(found.data, found.record, found.held.again, m_settings,
                                             [this] { m_view.passCloseRequests(); });
        }
    } catch (...) {
        end.error = std::current_exception();
    }
    m_waiting = false;
    m_wait = Wait::None;
    m_steps.click(stamp, [this, end] { resumeLooked(end); });
}

void DownloadEngine::resumeLooked(const WaitEnd<ResumeLook::Verdict> &end) {
    if (end.error) {
        m_files.abandon();
        try {
            std::rethrow_exception(end.error);
        } catch (const HttpRequestError &e) {
            // A program asked to end gave the probe up: that is no failure to show.
            if (e.kind() == HttpRequestError::Kind::Aborted)
                return;
            throw;
        }
    }
    const ResumeLook::Verdict &look = *end.value;
    ProjectFileData &data = m_resume.data;
    HeldParts &held = m_resume.held;

    m_view.setControlState(WindowState::Running);
    m_view.setEntries(data.entries);
    m_job = DownloadJob();
    m_job.entries = data.entries;
    m_job.PartSizeMB = data.partSizeMB;
    m_settings.PartSizeMB = data.partSizeMB;
    // The size is not in the project file: the job file has it, when an answer told it; else the
    // part count bounds it until an answer tells it. A project file of an earlier version has no
    // job file: then what the look before the resume confirmed is the identity.
    m_job.identity = look.identity;
    m_job.size = m_job.identity.size;
    // A join that a crash interrupted goes on from what its file still holds.
    m_job.joinedParts = held.joinedParts;
    // The parts found short on disk, and those the look found not what they were, go out first.
    std::vector<int> again = held.again;
    again.insert(again.end(), look.refetch.begin(), look.refetch.end());
    for (const int part : look.refetch)
        held.complete.erase(part);
    m_runner.reset(data.partCount, held.firstIncomplete, again, std::move(held.complete));
    m_runner.prepareClients(data.entries, m_settings);
    m_phase.resumeLoaded();
    m_endAnnounced = false;
    // Both records from here on say what the resume found, whatever a crash between their last
    // writes left. Parts past the plan of a known size belong to none (a crash came between a
    // plan that became shorter and the removal of its parts): the join's folder must end empty.
    // A plan whose end is open has no such parts: whatever lies past it is kept.
    recordPlan();
    if (m_job.size >= 0)
        m_files.removePartsAfter(parts().partCount());
    applyPhase();
}

void DownloadEngine::abortProbe() {
    m_probe.abort();
    m_resumeLook.abort();
}

void DownloadEngine::windowClosing() {
    if (m_phase.phase() == JobPhase::Phase::Closed)
        return;
    m_steps.close(m_steps.stamp("Fenster schließt", JobSteps::Phases::allBut({})),
                  [this] { close(); });
}

void DownloadEngine::close() {
    const JobPhase::Phase phase = m_phase.phase();
    // Whatever waits behind the close, or answers a question of the job before it, is stale.
    m_steps.nextGeneration();
    // A join keeps its own record of how far it got, from its own thread: nothing may write over
    // it with what the window knew before the join began.
    const bool recordParts =
        m_phase.hasPlan() && phase != JobPhase::Phase::Stopped && phase != JobPhase::Phase::Joining;
    m_phase.windowClosing();
    applyPhase();
    abortProbe();
    // A start's probe or a resume's look under way: what it brings is stale, and the files it
    // opened are given up now.
    if (std::exchange(m_wait, Wait::None) != Wait::None)
        m_files.abandon();
    m_runner.closing();
    m_join.cancel();
    if (!recordParts)
        return;
    // What is complete stays complete: the next "Projekt laden" starts at the first part that
    // is not. A record that cannot be written leaves the last one, which is never ahead.
    try {
        keepRecord(true);
    } catch (const AppError &) {
    }
    m_files.flush();
}

JobActivity DownloadEngine::activity(bool joining) const {
    JobActivity now;
    now.outputFile = m_job.entries.outputFile;
    now.bytesReceived = m_runner.bytesReceived();
    now.joining = joining;
    now.size = m_job.size;
    if (now.size >= 0)
        now.bytesComplete =
            std::min(now.size, qint64(finishedParts()) * qint64(m_job.PartSizeMB) * BytesPerMB);
    return now;
}
