/*
 * Drives one download job from its scenario to its end and gathers what happened in m_outcome. The
 * set-up builds the folder, the server file, the peers, the fault injector, the schedule and the
 * rules, and must come before anything else, since the other steps use those objects. Then each
 * round runs the driver once, checks the rules on the record of that run, and decides from
 * repairs, faults and the project file whether the job starts again, resumes or is over.
 * Interruptions, quiet resumes and the faults so far carry over from round to round.
 */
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

// A file that cannot be opened gives the same empty array as an empty file, so callers cannot tell
// the two apart.
QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Goes by the driver's German wording, in the final status or in one of its errors. If that
// wording changes, afterRun no longer sees that a resume is pointless.
bool saysRestart(const DriverRun &run) {
    const auto restart = [](const QString &text) {
        return text.contains(QLatin1String("neu starten"));
    };
    return restart(run.finalStatus) || std::any_of(run.errors.begin(), run.errors.end(), restart);
}

} // namespace

SoakRun::SoakRun(const SoakScenario &scenario, const Options &options)
    : m_scenario(scenario), m_options(options) {}

SoakRun::~SoakRun() {
    // The origin goes first (with the peers): its hooks reach the schedule and the file.
    m_peers.reset();
}

// For example, 10,000,000 bytes at 1,000,000 bytes/s give 40 s of transfer, and limits that add up
// to 7,000 ms give 21 s of waits, so the result is 60 + 40 + 21 = 121 s.
int SoakRun::driverTimeoutSeconds() const {
    const SoakScale &s = m_scenario.scale;
    // Every byte at a slow path's rate, twice (a changed file, parts fetched again), and a
    // give-up with its limits for each of a few retries: a run that takes longer hangs.
    const qint64 transfer = 2 * m_scenario.fileBytes * 2 / s.slowBytesPerSecond;
    const qint64 waits = 3 * (s.giveUpMs + s.connectMs + s.headMs + s.lookMs) / 1000;
    return int(60 + transfer + waits);
}

QStringList SoakRun::driverArguments(bool resume) const {
    const SoakScale &s = m_scenario.scale;
    QStringList args;
    for (int slot = 1; slot <= 2; ++slot) {
        if (!m_peers->proxyOf(slot).isEmpty())
            args << QStringLiteral("--proxy%1").arg(slot) << m_peers->proxyOf(slot);
    }
    args << QStringLiteral("--part-size") << QString::number(m_scenario.partSizeMB)
         << QStringLiteral("--stop-on-input") << QStringLiteral("--give-up-ms")
         << QString::number(s.giveUpMs) << QStringLiteral("--connect-ms")
         << QString::number(s.connectMs) << QStringLiteral("--head-ms") << QString::number(s.headMs)
         << QStringLiteral("--body-window-ms") << QString::number(s.bodyWindowMs)
         << QStringLiteral("--look-ms") << QString::number(s.lookMs) << QStringLiteral("--timeout")
         << QString::number(driverTimeoutSeconds());
    // A resume gets only the project file: the address and the output path are passed on a start
    // alone.
    if (resume)
        args << QStringLiteral("--resume") << m_folder->projectFile();
    else
        args << m_peers->url() << m_folder->output();
    return args;
}

void SoakRun::setUp() {
    SoakScenario &sc = m_scenario;
    // Room for the parts and the output of the largest version, and some over.
    const qint64 diskBytes = sc.hasFault(FaultKind::DiskFull) ? 4 * sc.fileBytes + 16'000'000 : 0;
    m_folder = std::make_unique<SoakFolder>(
        QStringLiteral("%1/seed-%2").arg(m_options.workRoot).arg(sc.seed), diskBytes,
        m_options.keep);
    // A note from the folder takes the disk-full fault out of the plan. This has to happen before
    // the injector and the schedule are built from the scenario below, or the fault would still be
    // planned.
    if (!m_folder->diskNote().isEmpty()) {
        m_outcome.notes << m_folder->diskNote();
        sc.faults.removeIf([](const PlannedFault &f) { return f.kind == FaultKind::DiskFull; });
    }
    // The order follows the references: the peers need the file, the injector needs file, peers
    // and folder, and the schedule needs the injector. The rules keep references to the scenario
    // and the file, so neither may be replaced while they are in use.
    m_file = std::make_unique<ServerFile>(sc);
    m_peers = std::make_unique<SoakPeers>(sc, *m_file);
    m_outcome.notes << m_peers->notes();
    m_injector = std::make_unique<FaultInjector>(sc, *m_file, *m_peers, *m_folder);
    m_schedule = std::make_unique<FaultSchedule>(sc.faults, *m_injector);
    m_invariants = std::make_unique<SoakInvariants>(sc, *m_file);
    FaultSchedule &schedule = *m_schedule;
    // The lambdas refer to the schedule object itself, not to the local name, so they stay valid
    // after this method returns. They run on the origin's threads and touch only the schedule,
    // which keeps m_outcome on the thread that runs the job.
    m_peers->setTrigger([&schedule](int partRequest) { schedule.partRequestArrived(partRequest); });
    m_peers->setBodyTrigger([&schedule](qint64 bytes) { schedule.bodyBytesSent(bytes); });
}

// A null run marks a fault that struck between two runs. It counts among the faults so far, so a
// later run may name it as its cause, but it belongs to no run's faultsDuring.
void SoakRun::noteFault(FaultKind kind, const QString &what, DriverRun *run) {
    if (run)
        run->faultsDuring << kind;
    m_faultsSoFar << kind;
    ++m_outcome.faultsFired[kind];
    m_outcome.events << QStringLiteral("  fault %1: %2").arg(nameOf(kind), what);
}

DriverRun SoakRun::runDriver(int number, bool resume) {
    const qint64 partBytes = qint64(m_scenario.partSizeMB) * 1000000;
    DriverRun run;
    run.number = number;
    run.resume = resume;
    run.originDown = m_originDown;
    // Both snapshots of the run are compared with these bytes, even when a fault changes the
    // server's file in between.
    const QByteArray versionAtStart = m_file->current().bytes;
    run.before = PartSnapshot::take(m_folder->partFolder(), partBytes, versionAtStart);
    m_peers->setDriverRun(number);
    m_outcome.events << QStringLiteral("run %1: %2 (%3)")
                            .arg(number)
                            .arg(resume ? QStringLiteral("resume") : QStringLiteral("start"),
                                 run.before.describe());

    const QString logPath = QStringLiteral("%1/run-%2.log").arg(m_folder->path()).arg(number);
    QFile::remove(logPath);
    const QStringList args = driverArguments(resume);
    std::optional<DriverProcess::Ending> ending;
    {
        DriverProcess driver(m_options.driver, args, logPath);
        // The run goes back without an exit code, which ends the job in run(), and it is not
        // counted in driverRuns.
        if (!driver.started()) {
            m_outcome.breaches << Breach{
                QStringLiteral("soak"),
                QStringLiteral("the driver %1 does not start").arg(m_options.driver)};
            return run;
        }
        m_schedule->setDriver(&driver);
        // Waits 30 s longer than the limit the driver was given itself, so that it can end by its
        // own timeout first. Without an ending the exit code stays unset.
        ending = driver.wait(std::chrono::seconds(driverTimeoutSeconds() + 30));
        run.killed = m_schedule->killedDriver();
        run.stopRequested = m_schedule->stoppedDriver();
        // The schedule must let go of the driver before the block ends and destroys it, because
        // the origin's threads can still reach the schedule.
        m_schedule->setDriver(nullptr);
    }
    ++m_outcome.driverRuns;
    // Recorded before the run is returned, so that the checks already know which faults disturbed
    // it.
    for (const auto &fired : m_schedule->takeFired())
        noteFault(fired.kind, fired.what, &run);
    if (ending) {
        run.exitCode = ending->exitCode;
        // A signal is expected only when the schedule killed the driver; otherwise it is a breach
        // of its own.
        if (ending->signal && !run.killed)
            m_outcome.breaches << Breach{
                QStringLiteral("driver-ends-cleanly"),
                QStringLiteral("run %1 ended by signal %2").arg(number).arg(ending->signal)};
    }

    const DriverLog log = DriverLog::read(logPath, ending ? ending->took.count() : 0);
    run.finalStatus = log.finalStatus;
    run.errors = log.errors;
    run.longestSilenceMs = log.longestSilenceMs;
    run.log = log.text;
    m_outcome.logs += QStringLiteral("----- run %1: %2\n%3")
                          .arg(number)
                          .arg(args.join(QLatin1Char(' ')), log.text);
    m_outcome.lastStatus = run.finalStatus;
    run.fileVersionAtEnd = m_file->currentIndex();
    run.after = PartSnapshot::take(m_folder->partFolder(), partBytes, versionAtStart);
    // A join that a kill cut short leaves its output too.
    if (run.exitCode == 0 || run.finalStatus == QLatin1String("Download fertiggestellt") ||
        (run.killed && QFileInfo::exists(m_folder->output())))
        run.output = readAll(m_folder->output());
    // The peers log requests over the whole job, so only those stamped with this run's number are
    // taken.
    for (const auto &r : m_peers->requests()) {
        if (r.driverRun == number)
            run.requests.push_back(r);
    }
    m_outcome.events << QStringLiteral("  ended: exit %1%2%3, %4 requests, \"%5\"%6")
                            .arg(run.exitCode ? QString::number(*run.exitCode)
                                              : QStringLiteral("none"))
                            .arg(run.killed ? QStringLiteral(", killed") : QString())
                            .arg(run.stopRequested ? QStringLiteral(", stop asked") : QString())
                            .arg(run.requests.size())
                            .arg(run.finalStatus)
                            .arg(run.errors.isEmpty()
                                     ? QString()
                                     : QStringLiteral(" errors: ") + run.errors.join(" | "));
    m_outcome.events << QStringLiteral("  after: %1").arg(run.after.describe());
    return run;
}

// Has to come before afterRun, whose repairs and between-run faults change the state that these
// rules compare the run with.
void SoakRun::check(const DriverRun &run) {
    const SoakInvariants &rules = *m_invariants;
    m_outcome.breaches << rules.completeOnlyAsAWholeVersion(run) << rules.noFinishedPartDeleted(run)
                       << rules.noFinishedPartFetchedAgain(run)
                       << rules.noStandStillBeyondGiveUp(run)
                       << rules.endsWithATruthfulReason(run, m_faultsSoFar)
                       << rules.resumeCanGoOn(run);
}

// Repairs come first, so that they cannot undo a fault meant for the next run. The decision then
// rests on the project file, the driver's words and the count of quiet runs, in that order.
SoakRun::Next SoakRun::afterRun(const DriverRun &run) {
    // What the user puts right, then what a fault does to the stopped job.
    const QStringList repairs = m_injector->repairBeforeResume();
    for (const QString &r : repairs)
        m_outcome.events << QStringLiteral("  repair: %1").arg(r);
    // Holds for the next run only: it is cleared each time and set again when a ServerGone fault
    // strikes now.
    m_originDown = false;
    const bool interrupted = run.killed || run.stopRequested;
    if (interrupted) {
        ++m_interruptions;
        for (const auto &f : m_schedule->betweenRunsAfter(m_interruptions)) {
            noteFault(f.kind, m_injector->betweenRuns(f), nullptr);
            m_originDown = m_originDown || f.kind == FaultKind::ServerGone;
        }
    }
    if (!QFileInfo::exists(m_folder->projectFile())) {
        // Stopped before there was a plan: the user starts again, as the window lets him.
        if (interrupted && run.before.parts().isEmpty()) {
            // Only a run that had no parts at its beginning may start afresh; if there were parts
            // before, a missing project file means the job is over.
            m_outcome.events << QStringLiteral("  no project file yet: started again");
            return Next::Start;
        }
        m_outcome.events << QStringLiteral("  no project file: the job has ended");
        return Next::Ended;
    }
    // The demand for a new start is final only if nothing interrupted the run and nothing was
    // repaired; after a repair a resume is still tried.
    if (saysRestart(run) && !interrupted && repairs.isEmpty()) {
        m_outcome.events << QStringLiteral("  only a new start helps: the job has ended");
        return Next::Ended;
    }
    const bool quiet = !interrupted && repairs.isEmpty() && run.faultsDuring.isEmpty();
    // With a limit of 3, the third quiet run in a row still leads to a resume, and the fourth
    // raises the count to 4 and gives NeverEnds. A repair, a fault or an interruption sets it back
    // to 0.
    m_quietResumes = quiet ? m_quietResumes + 1 : 0;
    return m_quietResumes > MaxQuietResumes ? Next::NeverEnds : Next::Resume;
}

void SoakRun::noteFaultsThatNeverCame() {
    for (const QString &left : m_schedule->left())
        m_outcome.notes
            << QStringLiteral("%1 never came: the job ended before its moment").arg(left);
    // Faults between runs wait for a numbered interruption: one planned after interruption 2 is
    // noted here if the job was interrupted only once.
    for (const auto &f : m_scenario.faults) {
        if (actsBetweenRuns(f.kind) && f.afterInterruption > m_interruptions)
            m_outcome.notes << QStringLiteral("%1 never came: no interruption %2")
                                   .arg(nameOf(f.kind))
                                   .arg(f.afterInterruption);
    }
}

// The counters and m_outcome are not reset here, so one object serves one job.
SoakRun::Outcome SoakRun::run() {
    setUp();
    bool ended = false;
    bool resume = false;
    for (int number = 1; number <= MaxDriverRuns && !ended; ++number) {
        const DriverRun run = runDriver(number, resume);
        check(run);
        if (run.completed()) {
            m_outcome.completed = true;
            // An exit code of 3 is handled like a missing one: the job counts as ended, so
            // everyJobEnds does not get it as a job that never ends.
            ended = true;
        } else if (!run.exitCode || *run.exitCode == 3) {
            // A hang is its own breach; the job is not pursued further.
            ended = true;
        } else {
            const Next next = afterRun(run);
            if (next == Next::NeverEnds)
                break;
            ended = next == Next::Ended;
            resume = next == Next::Resume;
        }
    }
    // `ended` is still false here after NeverEnds or when all 30 runs are used up without an end.
    m_outcome.breaches << SoakInvariants::everyJobEnds(ended, m_quietResumes, m_outcome.lastStatus);
    noteFaultsThatNeverCame();
    return m_outcome;
}
