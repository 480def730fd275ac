#include "engine/job/JobStart.h"

#include "common/AppError.h"
#include "common/PartSizeText.h"
#include "engine/disk/OutputPathCheck.h"
#include "engine/http/HttpRequestError.h"
#include "engine/plan/EntryCheck.h"
#include "engine/plan/PartPlan.h"

#include <algorithm>

JobStart::JobStart(JobCore &core) : m_core(core), m_wait(core.owner, core.view, core.steps) {}

void JobStart::clicked() {
    using P = JobPhase::Phase;
    m_core.steps.click(m_core.steps.stamp("Download starten", {P::Idle, P::Stopped}),
                       [this] { beginStart(); });
    m_wait.runIfDue();
}

void JobStart::beginStart() {
    const JobEntries entries = m_core.view.entries();
    const int partSize = m_core.settings.PartSizeMB;
    if (!partSizeFitsPlan(partSize))
        throw AppError(invalidPartSizeText(partSize));
    checkJobEntries(entries);
    checkOutputPath(entries.outputFile);
    m_core.refuseUnwritableOutput(entries.outputFile);
    // The folder is this job's before the server is asked: a second program that starts the
    // same output is refused here, before it writes anything.
    m_earlier = m_core.files.open(entries.outputFile, entries.url, partSize);

    m_core.steps.nextGeneration();
    m_core.view.setOverallStatus(QStringLiteral("Starte Threads..."));
    m_core.view.setControlState(WindowState::Running);
    m_core.phase.startClicked();
    m_core.endAnnounced = false;
    m_core.applyPhase();
    m_core.job = DownloadJob();
    m_core.job.entries = entries;
    m_core.job.PartSizeMB = partSize;
    m_core.runner.reset(0, 0);
    m_core.runner.prepareClients(entries, m_core.settings);
    // The probe waits outside every step: the window lets a stop and a close through, and each
    // is a step of its own that moves the phase on. What the probe brings is dropped then; the
    // stop or the close gave the start's files up already.
    m_wait.ask(
        "Größe ermittelt", {JobPhase::Phase::Probing},
        [this] {
            m_probed =
                m_core.probe.run(m_core.job.entries, [this] { m_core.view.passCloseRequests(); });
        },
        [this](std::exception_ptr error) { probeEnded(error); });
}

bool JobStart::stopDuringProbe() {
    const bool waiting = m_wait.waiting();
    if (!m_wait.giveUp())
        return false;
    // The probe may wait a minute for a silent server; the stop does not.
    if (waiting)
        m_core.probe.abort();
    return true;
}

void JobStart::probeEnded(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
        const ProbedResource &probed = m_probed;
        if (!probed.announced)
            throw AppError(QStringLiteral("Der Server hat eine leere Datei gemeldet; es gibt "
                                          "nichts herunterzuladen."));
        const JobEntries &entries = m_core.job.entries;
        const int partSize = m_core.job.PartSizeMB;
        // Without a size the plan starts with one part; the first answer tells the rest.
        m_core.job.size = probed.size;
        m_core.job.identity = probed.identity;
        // Parts an earlier start left in the folder are replaced, not counted: looking at each of
        // them would cost the window time in proportion to the folder. A size no disk holds is
        // refused for that, before the plan is made.
        m_core.checkRoomFor(entries.outputFile, partSize, m_core.job.size, 0);
        const int partCount = partCountFor(std::max<qint64>(probed.size, 0), partSize);
        m_core.runner.reset(partCount, 0);
        // The parts of an earlier job of this output are of another file now: they go, and the
        // user learns why. The same file keeps them until the new parts replace them.
        const auto change =
            m_earlier ? m_earlier->identity.mismatchIn(probed.identity) : std::nullopt;
        if (change)
            m_core.files.removeOldParts(m_earlier->partCount);
        // The plan runs once its first record is on disk, which the window does not wait for;
        // until then the start goes on as a probe would, and a stop leads where a probe's does.
        const QString changeNote =
            change ? QStringLiteral("Die Datei auf dem Server hat sich geändert (%1): die Teile "
                                    "des vorigen Downloads sind gelöscht, der Download beginnt "
                                    "von vorn")
                         .arg(change->detail)
                   : QString();
        using P = JobPhase::Phase;
        m_core.files.record(
            m_core.job, m_core.runner.planState(),
            [this, changeNote,
             stamp = m_core.steps.stamp("erster Eintrag des Plans", {P::Probing, P::Stopping})](
                const std::optional<QString> &error) {
                m_core.steps.enter(stamp,
                                   [this, changeNote, error] { planRecorded(error, changeNote); });
            });
        m_core.phase.probed();
    } catch (const HttpRequestError &e) {
        startFailed();
        // A program asked to end gave up the probe: that is no failure to show.
        if (e.kind() == HttpRequestError::Kind::Aborted)
            return;
        throw;
    } catch (...) {
        startFailed();
        throw;
    }
}

void JobStart::planRecorded(const std::optional<QString> &error, const QString &note) {
    if (error) {
        // A start that cannot record leaves nothing locked.
        startFailed();
        throw AppError(*error);
    }
    // A stop clicked meanwhile keeps the plan, as after its first tick.
    const bool running = m_core.phase.phase() == JobPhase::Phase::Probing;
    if (running && !note.isEmpty())
        m_core.view.setOverallStatus(note);
    m_core.phase.planMade();
    m_core.phase.recorded(0);
    m_core.applyPhase();
}

void JobStart::startFailed() {
    // A stop that came before the plan's first record goes on without a plan.
    m_core.phase.startFailed();
    m_core.files.abandon();
    m_core.applyPhase();
}
