#include "SoakRun.h"

#include "DriverLog.h"
#include "DriverProcess.h"
#include "FaultInjector.h"
#include "FaultSchedule.h"
#include "ServerFile.h"
#include "SoakFolder.h"
#include "SoakPeers.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace {

// Resumes in a row that no fault and no repair came before, after which a job that has not
// ended counts as one that never ends.
constexpr int MaxQuietResumes = 3;
// Runs of the driver at most in one job, whatever the faults.
constexpr int MaxDriverRuns = 30;

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

SoakRun::SoakRun(const SoakScenario &scenario, const Options &options)
    : m_scenario(scenario), m_options(options) {}

int SoakRun::driverTimeoutSeconds() const {
    const SoakScale &s = m_scenario.scale;
    // Every byte at a slow path's rate, twice (a changed file, parts fetched again), and a
    // give-up with its limits for each of a few retries: a run that takes longer hangs.
    const qint64 transfer = 2 * m_scenario.fileBytes * 2 / s.slowBytesPerSecond;
    const qint64 waits = 3 * (s.giveUpMs + s.connectMs + s.headMs + s.lookMs) / 1000;
    return int(60 + transfer + waits);
}

QStringList SoakRun::driverArguments(const QString &url, const QString &output,
                                     const QString &projectFile) const {
    const SoakScale &s = m_scenario.scale;
    QStringList args{QStringLiteral("--part-size"),
                     QString::number(m_scenario.partSizeMB),
                     QStringLiteral("--stop-on-input"),
                     QStringLiteral("--give-up-ms"),
                     QString::number(s.giveUpMs),
                     QStringLiteral("--connect-ms"),
                     QString::number(s.connectMs),
                     QStringLiteral("--head-ms"),
                     QString::number(s.headMs),
                     QStringLiteral("--body-window-ms"),
                     QString::number(s.bodyWindowMs),
                     QStringLiteral("--look-ms"),
                     QString::number(s.lookMs),
                     QStringLiteral("--timeout"),
                     QString::number(driverTimeoutSeconds())};
    if (projectFile.isEmpty())
        args << url << output;
    else
        args << QStringLiteral("--resume") << projectFile;
    return args;
}

SoakRun::Outcome SoakRun::run() {
    Outcome outcome;
    SoakScenario &sc = m_scenario;
    // Room for the parts and the output of the largest version, and some over.
    const qint64 diskBytes = sc.hasFault(FaultKind::DiskFull) ? 4 * sc.fileBytes + 16'000'000 : 0;
    SoakFolder folder(QStringLiteral("%1/seed-%2").arg(m_options.workRoot).arg(sc.seed), diskBytes,
                      m_options.keep);
    if (!folder.diskNote().isEmpty()) {
        outcome.notes << folder.diskNote();
        sc.faults.removeIf([](const PlannedFault &f) { return f.kind == FaultKind::DiskFull; });
    }
    ServerFile file(sc);
    SoakPeers peers(sc, file);
    outcome.notes << peers.notes();
    FaultInjector injector(sc, file, peers, folder);
    FaultSchedule schedule(sc.faults, injector);
    peers.setTrigger([&schedule](int partRequest) { schedule.partRequestArrived(partRequest); });
    peers.setBodyTrigger([&schedule](qint64 bytes) { schedule.bodyBytesSent(bytes); });
    const SoakInvariants invariants(sc, file);

    QStringList proxyArgs;
    for (int slot = 1; slot <= 2; ++slot) {
        if (!peers.proxyOf(slot).isEmpty())
            proxyArgs << QStringLiteral("--proxy%1").arg(slot) << peers.proxyOf(slot);
    }
    const qint64 partBytes = qint64(sc.partSizeMB) * 1000000;

    QList<FaultKind> faultsSoFar;
    QList<FaultKind> faultsBefore;
    int interruptions = 0;
    int quietResumes = 0;
    bool ended = false;
    bool originDown = false;
    bool start = true;
    for (int number = 1; number <= MaxDriverRuns; ++number) {
        DriverRun run;
        run.number = number;
        run.resume = !start;
        run.faultsBefore = faultsBefore;
        run.originDown = originDown;
        run.fileVersionAtStart = file.currentIndex();
        const QByteArray versionAtStart = file.current().bytes;
        run.before = PartSnapshot::take(folder.partFolder(), partBytes, versionAtStart);
        peers.setDriverRun(number);

        const QString logPath = QStringLiteral("%1/run-%2.log").arg(folder.path()).arg(number);
        QFile::remove(logPath);
        const QStringList args =
            proxyArgs + driverArguments(peers.url(), folder.output(),
                                        run.resume ? folder.projectFile() : QString());
        outcome.events << QStringLiteral("run %1: %2 (%3)")
                              .arg(number)
                              .arg(run.resume ? QStringLiteral("resume") : QStringLiteral("start"),
                                   run.before.describe());
        std::optional<DriverProcess::Ending> ending;
        {
            DriverProcess driver(m_options.driver, args, logPath);
            if (!driver.started()) {
                outcome.breaches << Breach{
                    QStringLiteral("soak"),
                    QStringLiteral("the driver %1 does not start").arg(m_options.driver)};
                return outcome;
            }
            schedule.setDriver(&driver);
            ending = driver.wait(std::chrono::seconds(driverTimeoutSeconds() + 30));
            run.killed = schedule.killedDriver();
            run.stopRequested = schedule.stoppedDriver();
            schedule.setDriver(nullptr);
        }
        ++outcome.driverRuns;
        for (const auto &fired : schedule.takeFired()) {
            run.faultsDuring << fired.kind;
            faultsSoFar << fired.kind;
            ++outcome.faultsFired[fired.kind];
            outcome.events << QStringLiteral("  fault %1: %2").arg(nameOf(fired.kind), fired.what);
        }
        if (ending) {
            run.exitCode = ending->exitCode;
            if (ending->signal && !run.killed)
                outcome.breaches << Breach{
                    QStringLiteral("driver-ends-cleanly"),
                    QStringLiteral("run %1 ended by signal %2").arg(number).arg(ending->signal)};
        }
        const DriverLog log = DriverLog::read(logPath, ending ? ending->took.count() : 0);
        run.finalStatus = log.finalStatus;
        run.errors = log.errors;
        run.longestSilenceMs = log.longestSilenceMs;
        run.log = log.text;
        outcome.logs += QStringLiteral("----- run %1: %2\n%3")
                            .arg(number)
                            .arg(args.join(QLatin1Char(' ')), log.text);
        run.fileVersionAtEnd = file.currentIndex();
        run.after = PartSnapshot::take(folder.partFolder(), partBytes, versionAtStart);
        if (run.exitCode == 0 || run.finalStatus == QLatin1String("Download fertiggestellt") ||
            (run.killed && QFileInfo::exists(folder.output())))
            run.output = readAll(folder.output());
        for (const auto &r : peers.requests()) {
            if (r.driverRun == number)
                run.requests.push_back(r);
        }
        outcome.events << QStringLiteral("  ended: exit %1%2%3, %4 requests, \"%5\"%6")
                              .arg(run.exitCode ? QString::number(*run.exitCode)
                                                : QStringLiteral("none"))
                              .arg(run.killed ? QStringLiteral(", killed") : QString())
                              .arg(run.stopRequested ? QStringLiteral(", stop asked") : QString())
                              .arg(run.requests.size())
                              .arg(run.finalStatus)
                              .arg(run.errors.isEmpty()
                                       ? QString()
                                       : QStringLiteral(" errors: ") + run.errors.join(" | "));
        outcome.events << QStringLiteral("  after: %1").arg(run.after.describe());
        outcome.lastStatus = run.finalStatus;

        outcome.breaches << invariants.completeOnlyAsAWholeVersion(run)
                         << invariants.noFinishedPartDeleted(run)
                         << invariants.noFinishedPartFetchedAgain(run)
                         << invariants.noStandStillBeyondGiveUp(run)
                         << invariants.endsWithATruthfulReason(run, faultsSoFar)
                         << invariants.resumeCanGoOn(run);

        if (run.completed()) {
            outcome.completed = true;
            ended = true;
            break;
        }
        if (!run.exitCode || *run.exitCode == 3) {
            // A hang is its own breach; the job is not pursued further.
            ended = true;
            break;
        }

        // What the user puts right, then what a fault does to the stopped job.
        faultsBefore.clear();
        const QStringList repairs = injector.repairBeforeResume();
        for (const QString &r : repairs)
            outcome.events << QStringLiteral("  repair: %1").arg(r);
        originDown = false;
        const bool interrupted = run.killed || run.stopRequested;
        if (interrupted) {
            ++interruptions;
            for (const auto &f : schedule.betweenRunsAfter(interruptions)) {
                const QString what = injector.betweenRuns(f);
                outcome.events << QStringLiteral("  fault %1: %2").arg(nameOf(f.kind), what);
                faultsBefore << f.kind;
                faultsSoFar << f.kind;
                ++outcome.faultsFired[f.kind];
                originDown = originDown || f.kind == FaultKind::ServerGone;
            }
        }
        const bool restartOnly =
            run.finalStatus.contains(QLatin1String("neu starten")) ||
            std::any_of(run.errors.begin(), run.errors.end(),
                        [](const QString &e) { return e.contains(QLatin1String("neu starten")); });
        start = false;
        if (!QFileInfo::exists(folder.projectFile())) {
            // Stopped before there was a plan: the user starts again, as the window lets him.
            if (interrupted && run.before.parts().isEmpty()) {
                outcome.events << QStringLiteral("  no project file yet: started again");
                start = true;
                continue;
            }
            outcome.events << QStringLiteral("  no project file: the job has ended");
            ended = true;
            break;
        }
        if (restartOnly && !interrupted && repairs.isEmpty()) {
            outcome.events << QStringLiteral("  only a new start helps: the job has ended");
            ended = true;
            break;
        }
        const bool quiet = !interrupted && repairs.isEmpty() && run.faultsDuring.isEmpty();
        quietResumes = quiet ? quietResumes + 1 : 0;
        if (quietResumes > MaxQuietResumes)
            break;
    }
    outcome.breaches << SoakInvariants::everyJobEnds(ended, quietResumes, outcome.lastStatus);
    for (const QString &left : schedule.left())
        outcome.notes << QStringLiteral("%1 never came: the job ended before its moment").arg(left);
    for (const auto &f : sc.faults) {
        if (actsBetweenRuns(f.kind) && f.afterInterruption > interruptions)
            outcome.notes << QStringLiteral("%1 never came: no interruption %2")
                                 .arg(nameOf(f.kind))
                                 .arg(f.afterInterruption);
    }
    return outcome;
}
