#pragma once

#include "SoakScenario.h"

#include <QSet>
#include <random>

// Draws one scenario from a seed: the same seed and scale give the same scenario on every
// machine (the draws use only the generator's raw numbers, no library distribution). Excluded
// kinds are dropped after the draw, so that the rest of a seed's scenario stays as it was.
class ScenarioGenerator {
public:
    ScenarioGenerator(quint64 seed, const SoakScale &scale);
    SoakScenario generate(const QSet<FaultKind> &excluded = {});

private:
    // 0 to n - 1.
    int below(int n);
    bool chance(int percent) { return below(100) < percent; }
    qint64 fileSize();
    SlotPath slotPath();
    PlannedFault fault(FaultKind kind, int partCount);
    // Gives the faults what they need: a proxy to kill, a path to slow, a change that a
    // careful program can see at all.
    void fitScenario(SoakScenario &s);
    void orderAndNumber(SoakScenario &s);

    quint64 m_seed;
    qint64 m_fileBytes = 0; // of the scenario being drawn
    SoakScale m_scale;
    std::mt19937_64 m_random;
};
