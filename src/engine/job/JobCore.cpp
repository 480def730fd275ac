#include "engine/job/JobCore.h"

#include "common/AppError.h"
#include "common/PlatformErrors.h"
#include "common/TickCount.h"
#include "engine/disk/OutputPathCheck.h"

#include <algorithm>
#include <cerrno>
#include <utility>

namespace {

void switchTimer(QTimer &timer, bool on) {
    // A timer that runs keeps its rhythm: switching it on again must not postpone its tick.
    if (!on)
        timer.stop();
    else if (!timer.isActive())
        timer.start();
}

} // namespace

JobCore::JobCore(QObject &owner, DownloadView &view, Settings &settings, JobOptions options,
                 PartRunner::Report reported)
    : owner(owner), view(view), settings(settings), options(std::move(options)),
      phase(steadyMilliseconds, this->options.giveUpMs), steps(phase, view),
      probe(this->options.limits), runner(view, job, std::move(reported),
                                          {this->options.limits, this->options.separators,
                                           this->options.progressText, this->options.lookDeadline},
                                          steadyMilliseconds) {}

void JobCore::refuseUnwritableOutput(const QString &outputFile) {
    if (const auto why = outputPlaceRefusal(outputFile)) {
        view.setOverallDetails(*why);
        throw AppError(fileErrorText(EACCES));
    }
}

void JobCore::applyPhase() {
    const JobPhase::Timers timers = phase.timers();
    runner.setScheduler(timers.scheduler);
    switchTimer(ThreadTimer, timers.scheduler != JobPhase::Scheduler::Off);
    switchTimer(ReadyTimer, timers.ready);
    switchTimer(CancelTimer, timers.cancel);
    if (!phase.holdsLock() && files.lockHeld())
        files.releaseLock();
}

void JobCore::checkRoomFor(const QString &outputFile, int partSizeMB, qint64 size,
                           qint64 bytesHeld) const {
    if (size < 0)
        return;
    // The parts, and during the join two of them more; what the job holds already counts.
    const qint64 needed = size + 2 * qint64(partSizeMB) * BytesPerMB - std::min(bytesHeld, size);
    checkDiskRoom(outputFile, needed, megabytesText(options.separators), options.freeRoom);
}

JobFiles::Recorded JobCore::giveUpUnrecorded() {
    // The job cannot go on without its record; the stop says why and keeps what it can. A
    // record that fails once the job stops or joins changes nothing of how it ends.
    using P = JobPhase::Phase;
    return [this, stamp = steps.stamp("Eintrag", {P::Running, P::LastParts})](
               const std::optional<QString> &error) {
        if (error)
            steps.enter(stamp, [this, text = *error] { giveUp(StopReason::FileError, text); });
    };
}

void JobCore::recordPlan() {
    try {
        files.record(job, runner.planState(), giveUpUnrecorded());
        phase.recorded(runner.parts().changes());
    } catch (const AppError &e) {
        giveUp(StopReason::FileError, e.message());
    }
}

void JobCore::keepRecord(bool force) {
    const int mark = runner.parts().changes();
    if (!(force ? phase.recordBehind(mark) : phase.recordDue(mark)))
        return;
    files.record(job, runner.planState(), giveUpUnrecorded());
    phase.recorded(mark);
}

void JobCore::keepRecordWhileRunning() {
    const JobPhase::Phase now = phase.phase();
    if (now != JobPhase::Phase::Running && now != JobPhase::Phase::LastParts)
        return;
    try {
        keepRecord(false);
    } catch (const AppError &e) {
        // The job cannot go on without its record; the stop says why and keeps what it can.
        giveUp(StopReason::FileError, e.message());
    }
}

void JobCore::giveUp(StopReason reason, const QString &text) {
    // A part that fails while the job stops or joins changes nothing of how it ends, unless it
    // found the file changed: then the stop under way ends as a changed file.
    if (!phase.takes(JobPhase::giveUpEvent(reason)))
        return;
    const bool stopping = phase.phase() == JobPhase::Phase::Stopping;
    phase.gaveUp(reason, text);
    if (!stopping)
        beginStop();
}

void JobCore::beginStop() {
    view.setStopEnabled(false);
    view.setOverallStatus(stopWaitingText());
    // The whole file from a server without ranges would take as long as it takes, and a resume
    // fetches it again from its start in any case; a look's question goes with the job.
    runner.abandonForStop();
    applyPhase();
}

void JobCore::announceEnd(const JobEnd &end) {
    if (std::exchange(endAnnounced, true))
        return;
    endHeard(end);
}

JobActivity JobCore::activity(bool joining) const {
    JobActivity now;
    now.outputFile = job.entries.outputFile;
    now.bytesReceived = runner.bytesReceived();
    now.joining = joining;
    now.size = job.size;
    if (now.size >= 0)
        now.bytesComplete = std::min(now.size, qint64(runner.finishedParts()) *
                                                   qint64(job.PartSizeMB) * BytesPerMB);
    return now;
}
