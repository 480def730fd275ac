// The seeded fault soak: each seed draws one download job (a file, a plan, two paths and the
// faults with their moments), runs it with the download driver until it ends and checks the
// rules every job must keep. A breach prints the seed, the faults and the run's log; the same
// seed replays the same scenario.

#include "ScenarioGenerator.h"
#include "SoakArgs.h"
#include "SoakRun.h"
#include "SoakSummary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>

namespace {

void print(const QString &text) {
    std::fputs(qPrintable(text + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Seeds from 1 to `upTo`, picked greedily so that together their scenarios hold every kind.
QList<quint64> coveringSeeds(const SoakArgs &args) {
    QSet<FaultKind> missing(AllFaultKinds.begin(), AllFaultKinds.end());
    missing.subtract(args.excluded);
    QList<quint64> picked;
    while (!missing.isEmpty()) {
        quint64 best = 0;
        int bestCount = 0;
        for (quint64 seed = 1; seed <= quint64(args.coverUpTo); ++seed) {
            const SoakScenario s = ScenarioGenerator(seed, args.scale).generate(args.excluded);
            QSet<FaultKind> kinds;
            for (const auto &f : s.faults)
                kinds.insert(f.kind);
            const int count = int(kinds.intersect(missing).size());
            if (count > bestCount) {
                best = seed;
                bestCount = count;
            }
        }
        if (bestCount == 0)
            break;
        picked << best;
        for (const auto &f : ScenarioGenerator(best, args.scale).generate(args.excluded).faults)
            missing.remove(f.kind);
    }
    return picked;
}

// Runs one seed; true when it kept every rule.
bool runSeed(quint64 seed, const SoakArgs &args, SoakSummary &summary) {
    print(QStringLiteral("=== seed %1").arg(seed));
    const SoakScenario scenario = ScenarioGenerator(seed, args.scale).generate(args.excluded);
    print(scenario.describe());
    const SoakRun::Outcome outcome =
        SoakRun(scenario, {args.driver, args.workRoot, args.keep}).run();
    summary.add(seed, outcome);
    for (const QString &n : outcome.notes)
        print(QStringLiteral("note: %1").arg(n));
    print(outcome.events.join(QLatin1Char('\n')));
    if (outcome.breaches.isEmpty()) {
        print(QStringLiteral("seed %1: kept every rule (%2 driver runs, %3)")
                  .arg(seed)
                  .arg(outcome.driverRuns)
                  .arg(outcome.completed ? QStringLiteral("complete")
                                         : QStringLiteral("ended: ") + outcome.lastStatus));
        if (args.printLogs)
            print(outcome.logs);
        return true;
    }
    for (const Breach &b : outcome.breaches)
        print(QStringLiteral("BREACH seed %1 [%2] %3").arg(seed).arg(b.invariant, b.detail));
    print(QStringLiteral("--- the run's log (seed %1; replay with --seed %1)").arg(seed));
    print(outcome.logs);
    return false;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // A driver that went leaves a pipe without reader; its write fails, it must not end us.
    std::signal(SIGPIPE, SIG_IGN);
    const auto parsed = SoakArgs::parse(argc, argv);
    if (!parsed)
        return 2;
    const SoakArgs &args = *parsed;

    if (args.coverUpTo > 0) {
        QStringList seeds;
        for (const quint64 s : coveringSeeds(args))
            seeds << QString::number(s);
        print(seeds.join(QLatin1Char(' ')));
        return 0;
    }
    if (args.describeOnly) {
        for (const quint64 seed : args.seeds)
            print(ScenarioGenerator(seed, args.scale).generate(args.excluded).describe());
        return 0;
    }

    QDir().mkpath(args.workRoot);
    SoakSummary summary;
    const auto start = std::chrono::steady_clock::now();
    const auto minutesSoFar = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
               60.0;
    };
    for (const quint64 seed : args.seeds)
        runSeed(seed, args, summary);
    if (args.minutes > 0) {
        // Fresh seeds: the first from the machine's entropy, printed, the others after it.
        const quint64 first = (quint64(std::random_device{}()) << 20) + 1;
        print(QStringLiteral("fresh seeds from %1").arg(first));
        for (quint64 seed = first; minutesSoFar() < args.minutes; ++seed)
            runSeed(seed, args, summary);
    }
    if (!args.keep)
        QDir(args.workRoot).removeRecursively();

    const QString text = summary.markdown(minutesSoFar());
    print(text);
    if (!args.summaryFile.isEmpty()) {
        QFile file(args.summaryFile);
        if (file.open(QIODevice::WriteOnly))
            file.write(text.toUtf8());
    }
    return summary.breachingRuns() == 0 ? 0 : 1;
}
