#pragma once

#include "engine/job/JobCore.h"
#include "engine/job/PartEvents.h"

#include <vector>

// What the part runner reports, and the parts the disk could not keep, as steps of the job's
// queue: each enters stamped with the job's generation and the phases it is meant for.
class RunnerReports {
public:
    explicit RunnerReports(JobCore &core);
    RunnerReports(const RunnerReports &) = delete;
    RunnerReports &operator=(const RunnerReports &) = delete;

    // A report of the runner, once the step that learnt it is through.
    void enter(const RunnerEvent &event);
    // Parts the disk could not keep after their slots were free.
    void partsLost(const std::vector<int> &numbers, const QString &error);

private:
    void report(const PartEvent::AllHandedOut &);
    void report(const PartEvent::PartComplete &event);
    void report(const PartEvent::IdentitySeen &event);
    void report(const PartEvent::PlanGrew &event);
    void report(const PartEvent::PlanBecameOne &);
    void report(const PartEvent::PartsDropped &event);
    void report(const PartEvent::LookNote &event);
    void report(const PartEvent::JobCannotGoOn &event);

    JobCore &m_core;
};
