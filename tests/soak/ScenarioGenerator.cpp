#include "ScenarioGenerator.h"

#include <algorithm>
#include <cmath>

ScenarioGenerator::ScenarioGenerator(quint64 seed, const SoakScale &scale)
    : m_seed(seed), m_scale(scale), m_random(seed) {}

int ScenarioGenerator::below(int n) {
    return n <= 1 ? 0 : int(m_random() % quint64(n));
}

// Spread evenly over the sizes' logarithm: as many small files as large ones.
qint64 ScenarioGenerator::fileSize() {
    const double low = std::log(double(m_scale.minFileBytes));
    const double high = std::log(double(m_scale.maxFileBytes));
    const double at = double(m_random() % 1000000) / 1000000.0;
    return qint64(std::exp(low + (high - low) * at)) + below(1000);
}

SlotPath ScenarioGenerator::slotPath() {
    const int roll = below(100);
    if (roll < 40)
        return SlotPath::Direct;
    if (roll < 60)
        return SlotPath::RealProxy;
    if (roll < 70)
        return SlotPath::DeadProxy;
    if (roll < 85)
        return SlotPath::OwnProxy;
    return SlotPath::SlowProxy;
}

PlannedFault ScenarioGenerator::fault(FaultKind kind, int partCount) {
    PlannedFault f;
    f.kind = kind;
    // From the first part request to one past the plan's parts, so that some faults meet a job
    // that is nearly done and some the retries after it.
    f.atPartRequest = 1 + below(partCount + 1);
    // Half the kills come within a body, anywhere in the file's bytes.
    if (kind == FaultKind::Kill && chance(50))
        f.atServedBytes = 1 + qint64(m_random() % quint64(std::max<qint64>(1, m_fileBytes)));
    f.slot = 1 + below(2);
    f.partIndex = below(1000);
    f.salt = quint32(m_random());
    return f;
}

SoakScenario ScenarioGenerator::generate(const QSet<FaultKind> &excluded) {
    SoakScenario s;
    s.seed = m_seed;
    s.scale = m_scale;
    s.fileBytes = fileSize();
    m_fileBytes = s.fileBytes;
    s.sizeTold = !chance(35);
    const int v = below(100);
    s.validators = v < 15   ? ValidatorSet::None
                   : v < 45 ? ValidatorSet::ETag
                   : v < 60 ? ValidatorSet::LastModified
                            : ValidatorSet::Both;
    s.alternatingNodes = s.validators != ValidatorSet::None && chance(15);
    // A plan of one part meets few faults: the part size leaves at least two where the file
    // allows it.
    s.partSizeMB = 1 + below(int(std::clamp<qint64>(s.fileBytes / 2000000, 1, 5)));
    s.paths[0] = slotPath();
    s.paths[1] = slotPath();
    if (s.paths[0] == SlotPath::DeadProxy && s.paths[1] == SlotPath::DeadProxy)
        s.paths[1] = SlotPath::Direct;

    const int count = 1 + below(m_scale.maxFaults);
    for (int i = 0; i < count; ++i) {
        const FaultKind kind = AllFaultKinds[std::size_t(below(int(AllFaultKinds.size())))];
        s.faults.append(fault(kind, s.partCount()));
    }
    fitScenario(s);
    orderAndNumber(s);
    s.faults.removeIf([&](const PlannedFault &f) { return excluded.contains(f.kind); });
    return s;
}

void ScenarioGenerator::fitScenario(SoakScenario &s) {
    const auto isProxy = [](SlotPath p) {
        return p == SlotPath::RealProxy || p == SlotPath::OwnProxy || p == SlotPath::SlowProxy;
    };
    for (auto &f : s.faults) {
        // Bytes rewritten in place are seen only by their validators; without them, and
        // without a size, a file of other bytes is seen by nobody either.
        if (f.kind == FaultKind::ReplaceSameSize && s.validators == ValidatorSet::None)
            s.validators = ValidatorSet::ETag;
        if (changesServerFile(f.kind) && s.validators == ValidatorSet::None)
            s.sizeTold = true;
        SlotPath &mine = s.paths[f.slot - 1];
        SlotPath &other = s.paths[2 - f.slot];
        if (f.kind == FaultKind::ProxyKilled) {
            // The other path carries the job on: the soak asks for an end, not for a dead job.
            if (!isProxy(mine))
                mine = SlotPath::RealProxy;
            if (other == SlotPath::DeadProxy)
                other = SlotPath::Direct;
        } else if (f.kind == FaultKind::SlowSlot) {
            if (mine != SlotPath::SlowProxy)
                mine = SlotPath::OwnProxy;
        }
    }
    // Two faults may have killed both proxies: the second then strikes the first's slot.
    int killed[2] = {0, 0};
    for (auto &f : s.faults) {
        if (f.kind == FaultKind::ProxyKilled)
            ++killed[f.slot - 1];
    }
    if (killed[0] && killed[1]) {
        for (auto &f : s.faults) {
            if (f.kind == FaultKind::ProxyKilled)
                f.slot = 1;
        }
        if (s.paths[1] == SlotPath::DeadProxy)
            s.paths[1] = SlotPath::Direct;
    }
}

void ScenarioGenerator::orderAndNumber(SoakScenario &s) {
    QList<PlannedFault> during, between;
    for (const auto &f : s.faults)
        (actsBetweenRuns(f.kind) ? between : during).append(f);
    int interruptions = 0;
    for (const auto &f : during)
        interruptions += f.kind == FaultKind::Kill || f.kind == FaultKind::StopResume;
    // A fault between runs needs a run that ended: a stop or a kill is added where none is.
    if (!between.isEmpty() && interruptions == 0) {
        during.append(fault(chance(50) ? FaultKind::Kill : FaultKind::StopResume, s.partCount()));
        interruptions = 1;
    }
    std::stable_sort(during.begin(), during.end(), [](const auto &a, const auto &b) {
        return a.atPartRequest < b.atPartRequest;
    });
    for (auto &f : between)
        f.afterInterruption = 1 + below(interruptions);
    std::stable_sort(between.begin(), between.end(), [](const auto &a, const auto &b) {
        return a.afterInterruption < b.afterInterruption;
    });
    s.faults = during + between;
}
