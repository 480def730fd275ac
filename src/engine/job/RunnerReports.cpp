#include "engine/job/RunnerReports.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"

RunnerReports::RunnerReports(JobCore &core)
    : m_core(core), m_view(core.view), m_job(core.job), m_phase(core.phase), m_steps(core.steps),
      m_files(core.files), m_runner(core.runner) {}

void RunnerReports::enter(const RunnerEvent &event) {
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

void RunnerReports::report(const PartEvent::AllHandedOut &) {
    m_phase.allHandedOut();
    m_core.applyPhase();
}

void RunnerReports::report(const PartEvent::PartComplete &event) {
    // The slot is free already; the part goes on disk and into the record off its path.
    try {
        m_files.partComplete(event.part + 1, event.digest);
    } catch (const AppError &e) {
        m_core.giveUp(StopReason::FileError, e.message());
        return;
    }
    m_core.keepRecordWhileRunning();
}

void RunnerReports::report(const PartEvent::IdentitySeen &event) {
    const ResourceIdentity before = m_job.identity;
    m_job.identity.fillFrom(event.seen);
    // What the answers tell of the resource must outlive the program: a resume checks its
    // answers against it.
    if (!(m_job.identity == before))
        m_core.recordPlan();
}

void RunnerReports::partsLost(const std::vector<int> &numbers, const QString &error) {
    // Complete in transfer, but not on disk: they count for nothing, and the job cannot go on
    // with a disk that does not keep what it is given.
    for (const int number : numbers)
        m_runner.partDamaged(number - 1);
    m_core.giveUp(StopReason::FileError,
                  QStringLiteral("Teil %1: %2").arg(numbers.front()).arg(error));
}

void RunnerReports::report(const PartEvent::PlanGrew &event) {
    m_job.size = event.size;
    m_core.recordPlan();
}

void RunnerReports::report(const PartEvent::PartsDropped &event) {
    // The shorter plan is on disk before the parts it no longer has go.
    m_core.recordPlan();
    m_files.removePartsAfter(event.partCount);
}

void RunnerReports::report(const PartEvent::PlanBecameOne &) {
    m_core.recordPlan();
    m_files.removePartsAfterFirst();
}

void RunnerReports::report(const PartEvent::LookNote &event) {
    m_view.setOverallStatus(event.text);
    // What the looks took for the resource outlives the program: a resume takes it again.
    m_core.recordPlan();
}

void RunnerReports::report(const PartEvent::JobCannotGoOn &event) {
    m_core.giveUp(event.reason, event.text);
    if (event.errorBox)
        m_steps.showError(errorBoxText(*event.errorBox));
}
