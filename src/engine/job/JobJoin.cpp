#include "engine/job/JobJoin.h"

#include "common/AppError.h"
#include "engine/disk/PartFolder.h"

#include <exception>

JobJoin::JobJoin(JobCore &core, JobStop &stop) : m_core(core), m_stop(stop) {}

void JobJoin::ReadyTimerTimer() {
    if (m_core.phase.phase() != JobPhase::Phase::LastParts)
        return;
    if (m_core.parts().partsLeft()) {
        // A part failed after everything was handed out, or the plan grew.
        m_core.phase.partsAgain();
        m_core.applyPhase();
        return;
    }
    // A fresh look still owes its verdict, or a record is on its way to the disk: no part is
    // joined before they are in, the last parts' own records included.
    if (m_core.runner.anyBusy() || m_core.runner.lookPending() || !m_core.files.recordsSettled())
        return;

    // A stop must not complete under a running join: it rewrites what the join still reads.
    m_core.phase.joinStarted();
    m_core.applyPhase();
    m_core.tellActive(true);
    m_core.view.setStopEnabled(false);
    m_core.view.setOverallStatus(QStringLiteral("Füge Teile zusammen..."));

    JoinJob join;
    join.outputFile = m_core.job.entries.outputFile;
    join.partFolder = partFolderOf(join.outputFile);
    join.partCount = m_core.parts().partCount();
    join.partBytes = qint64(m_core.job.PartSizeMB) * BytesPerMB;
    join.size = m_core.job.size;
    join.joinedParts = m_core.job.joinedParts;
    const PlanState state = m_core.runner.planState();
    join.recordJoined = m_core.files.joinRecorder(m_core.job, state);
    join.digests = state.complete;
    join.separators = m_core.options.separators;
    join.freeRoom = m_core.options.freeRoom;
    m_join.start(std::move(join), [this, stamp = m_core.steps.stamp("Zusammenfügen beendet",
                                                                    {JobPhase::Phase::Joining})](
                                      const JoinOutcome &outcome) {
        m_core.steps.enter(stamp, [this, outcome] { joinFinished(outcome); });
    });
}

void JobJoin::joinFinished(const JoinOutcome &outcome) {
    m_core.job.joinedParts = outcome.joinedParts;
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
        m_core.files.finishJoin();
    } catch (...) {
        folderError = std::current_exception();
    }
    m_core.job.joinedParts = 0;
    m_core.phase.joinDone();
    m_core.applyPhase();
    m_core.view.setOverallStatus(QStringLiteral("Download fertiggestellt"));
    m_core.runner.clearSlotLines();
    m_core.view.setControlState(WindowState::Idle);
    m_core.announceEnd(JobEnd{m_core.job.entries.outputFile, true, false, {}});
    // The output is complete; a folder that holds foreign files is only reported.
    if (folderError)
        std::rethrow_exception(folderError);
}

void JobJoin::partDamagedAtJoin(const JoinOutcome &outcome) {
    // The part is fetched again and the join goes on from where it stopped. The record no longer
    // names it before its file goes: a crash meanwhile must not take it for a whole part.
    m_core.runner.partDamaged(outcome.damagedPart);
    m_core.phase.partsAgain();
    m_core.recordPlan();
    m_core.files.removePart(outcome.damagedPart + 1);
    m_core.applyPhase();
    m_core.view.setStopEnabled(true);
    m_core.view.setOverallStatus(
        QStringLiteral("Teil %1 ist auf der Festplatte beschädigt und wird "
                       "erneut geladen")
            .arg(outcome.damagedPart + 1));
    m_core.view.setOverallDetails(outcome.text);
}

void JobJoin::stopAfterFailedJoin(const QString &text) {
    m_core.phase.joinFailed(StopReason::JoinFailed, text);
    m_stop.completeStop();
}
