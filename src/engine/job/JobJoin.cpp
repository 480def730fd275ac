#include "engine/job/JobJoin.h"

#include "common/AppError.h"
#include "engine/disk/PartFolder.h"

#include <exception>

JobJoin::JobJoin(JobCore &core, JobStop &stop)
    : m_core(core), m_view(core.view), m_options(core.options), m_job(core.job),
      m_phase(core.phase), m_steps(core.steps), m_files(core.files), m_runner(core.runner),
      m_stop(stop) {}

void JobJoin::ReadyTimerTimer() {
    if (m_phase.phase() != JobPhase::Phase::LastParts)
        return;
    if (m_core.parts().partsLeft()) {
        // A part failed after everything was handed out, or the plan grew.
        m_phase.partsAgain();
        m_core.applyPhase();
        return;
    }
    // A fresh look still owes its verdict, or a record is on its way to the disk: no part is
    // joined before they are in, the last parts' own records included.
    if (m_runner.anyBusy() || m_runner.lookPending() || !m_files.recordsSettled())
        return;

    // A stop must not complete under a running join: it rewrites what the join still reads.
    m_phase.joinStarted();
    m_core.applyPhase();
    m_core.tellActive(true);
    m_view.setStopEnabled(false);
    m_view.setOverallStatus(QStringLiteral("Füge Teile zusammen..."));

    JoinJob join;
    join.outputFile = m_job.entries.outputFile;
    join.partFolder = partFolderOf(join.outputFile);
    join.partCount = m_core.parts().partCount();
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

void JobJoin::joinFinished(const JoinOutcome &outcome) {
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
    m_core.applyPhase();
    m_view.setOverallStatus(QStringLiteral("Download fertiggestellt"));
    m_runner.clearSlotLines();
    m_view.setControlState(WindowState::Idle);
    m_core.announceEnd(JobEnd{m_job.entries.outputFile, true, false, {}});
    // The output is complete; a folder that holds foreign files is only reported.
    if (folderError)
        std::rethrow_exception(folderError);
}

void JobJoin::partDamagedAtJoin(const JoinOutcome &outcome) {
    // The part is fetched again and the join goes on from where it stopped. The record no longer
    // names it before its file goes: a crash meanwhile must not take it for a whole part.
    m_runner.partDamaged(outcome.damagedPart);
    m_phase.partsAgain();
    m_core.recordPlan();
    m_files.removePart(outcome.damagedPart + 1);
    m_core.applyPhase();
    m_view.setStopEnabled(true);
    m_view.setOverallStatus(QStringLiteral("Teil %1 ist auf der Festplatte beschädigt und wird "
                                           "erneut geladen")
                                .arg(outcome.damagedPart + 1));
    m_view.setOverallDetails(outcome.text);
}

void JobJoin::stopAfterFailedJoin(const QString &text) {
    m_phase.joinFailed(StopReason::JoinFailed, text);
    m_stop.completeStop();
}
