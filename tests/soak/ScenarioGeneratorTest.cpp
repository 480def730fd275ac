// The soak's scenarios are its replay: a seed must draw the same scenario every time, and a kind
// left out must take only its own faults with it.

#include "ScenarioGenerator.h"

#include <gtest/gtest.h>

namespace {

TEST(ScenarioGenerator, ASeedDrawsTheSameScenarioEveryTime) {
    for (quint64 seed = 1; seed <= 50; ++seed) {
        const QString first = ScenarioGenerator(seed, SoakScale::shortSoak()).generate().describe();
        const QString again = ScenarioGenerator(seed, SoakScale::shortSoak()).generate().describe();
        EXPECT_EQ(first, again) << seed;
        EXPECT_TRUE(first.startsWith(QStringLiteral("seed %1\n").arg(seed)));
    }
}

TEST(ScenarioGenerator, AnExcludedKindTakesOnlyItsOwnFaults) {
    for (quint64 seed = 1; seed <= 200; ++seed) {
        const SoakScenario all = ScenarioGenerator(seed, SoakScale::shortSoak()).generate();
        if (!all.hasFault(FaultKind::DiskFull))
            continue;
        const SoakScenario without =
            ScenarioGenerator(seed, SoakScale::shortSoak()).generate({FaultKind::DiskFull});
        EXPECT_FALSE(without.hasFault(FaultKind::DiskFull));
        EXPECT_EQ(without.fileBytes, all.fileBytes);
        EXPECT_EQ(without.partSizeMB, all.partSizeMB);
        qsizetype kept = 0;
        for (const auto &f : all.faults)
            kept += f.kind != FaultKind::DiskFull ? 1 : 0;
        EXPECT_EQ(without.faults.size(), kept) << seed;
    }
}

// Every fault between runs follows a kill or a stop that the scenario holds.
TEST(ScenarioGenerator, EveryFaultBetweenRunsHasItsInterruption) {
    for (quint64 seed = 1; seed <= 300; ++seed) {
        const SoakScenario s = ScenarioGenerator(seed, SoakScale::shortSoak()).generate();
        int interruptions = 0;
        for (const auto &f : s.faults)
            interruptions += f.kind == FaultKind::Kill || f.kind == FaultKind::StopResume;
        for (const auto &f : s.faults) {
            if (actsBetweenRuns(f.kind)) {
                EXPECT_GE(f.afterInterruption, 1) << seed;
                EXPECT_LE(f.afterInterruption, interruptions) << seed;
            }
        }
    }
}

} // namespace
