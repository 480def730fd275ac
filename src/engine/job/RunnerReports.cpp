#include "engine/job/RunnerReports.h"

#include "common/AppError.h"
#include "common/ErrorBox.h"

RunnerReports::RunnerReports(JobCore &core) : m_core(core) {}

void RunnerReports::enter(const RunnerEvent &event) {
    // The runner reports while it has parts or a look in motion: while the job runs or stops.
    // That the scheduler handed everything out counts only while it still hands out.
    using P = JobPhase::Phase;
    const bool handedOut = std::holds_alternative<PartEvent::AllHandedOut>(event);
    const auto stamp = handedOut ? m_core.steps.stamp("alle Teile vergeben", {P::Running})
                                 : m_core.steps.stamp("Meldung der Teile",
                                                      {P::Running, P::LastParts, P::Stopping});
    m_core.steps.enter(stamp, [this, event] {
        std::visit([this](const auto &reported) { report(reported); }, event);
    });
}

void RunnerReports::report(const PartEvent::AllHandedOut &) {
    m_core.phase.allHandedOut();
    m_core.applyPhase();
}

void RunnerReports::report(const PartEvent::PartComplete &event) {
    // The slot is free already; the part goes on disk and into the record off its path.
    try {
        m_core.files.partComplete(event.part + 1, event.digest);
    } catch (const AppError &e) {
        m_core.giveUp(StopReason::FileError, e.message());
        return;
    }
    m_core.keepRecordWhileRunning();
}

void RunnerReports::report(const PartEvent::IdentitySeen &event) {
    const ResourceIdentity before = m_core.job.identity;
    m_core.job.identity.fillFrom(event.seen);
    // What the answers tell of the resource must outlive the program: a resume checks its
    // answers against it.
    if (!(m_core.job.identity == before))
        m_core.recordPlan();
}

void RunnerReports::partsLost(const std::vector<int> &numbers, const QString &error) {
    // Complete in transfer, but not on disk: they count for nothing, and the job cannot go on
    // with a disk that does not keep what it is given.
    for (const int number : numbers)
        m_core.runner.partDamaged(number - 1);
    m_core.giveUp(StopReason::FileError,
                  QStringLiteral("Teil %1: %2").arg(numbers.front()).arg(error));
}

void RunnerReports::report(const PartEvent::PlanGrew &event) {
    m_core.job.size = event.size;
    m_core.recordPlan();
}

void RunnerReports::report(const PartEvent::PartsDropped &event) {
    // The shorter plan is on disk before the parts it no longer has go.
    m_core.recordPlan();
    m_core.files.removePartsAfter(event.partCount);
}

void RunnerReports::report(const PartEvent::PlanBecameOne &) {
    m_core.recordPlan();
    m_core.files.removePartsAfterFirst();
}

void RunnerReports::report(const PartEvent::LookNote &event) {
    m_core.view.setOverallStatus(event.text);
    // What the looks took for the resource outlives the program: a resume takes it again.
    m_core.recordPlan();
}

void RunnerReports::report(const PartEvent::JobCannotGoOn &event) {
    m_core.giveUp(event.reason, event.text);
    if (event.errorBox)
        m_core.steps.showError(errorBoxText(*event.errorBox));
}
