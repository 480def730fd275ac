#include "engine/job/JobStop.h"

#include "common/AppError.h"

JobStop::JobStop(JobCore &core, JobStart &start) : m_core(core), m_start(start) {}

void JobStop::clicked() {
    using P = JobPhase::Phase;
    m_core.steps.click(m_core.steps.stamp("Download beenden", {P::Probing, P::Failed, P::Running,
                                                               P::LastParts, P::StopUnrecorded}),
                       [this] { stopClicked(); });
}

void JobStop::stopClicked() {
    if (m_core.phase.phase() == JobPhase::Phase::StopUnrecorded) {
        // The project file could not be written at the stop: try again, once at a time.
        if (!m_stopRecording)
            completeStop();
        return;
    }
    const bool probing = m_start.stopDuringProbe();
    m_core.phase.stopClicked();
    // What the probe brings is stale now: the stop goes on without a plan and gives the start's
    // files up.
    if (probing)
        m_start.startFailed();
    m_core.beginStop();
}

void JobStop::CancelTimerTimer() {
    // A stop completes with every record on disk: the plan's first one may still be on its way.
    if (m_stopRecording || !m_core.files.recordsSettled())
        return;
    if (m_core.runner.anyBusy()) {
        m_core.view.setOverallStatus(JobCore::stopWaitingText());
        return;
    }
    completeStop();
}

void JobStop::completeStop() {
    // The first part not yet complete: a resume fetches it and everything after it.
    const int first = m_core.parts().firstIncomplete();
    if (!m_core.phase.hasPlan()) {
        finishStop(first);
        return;
    }
    // Whatever the reason, what was downloaded stays: only the user removes it, by a new start
    // of this output. The record catches up, so that a later "Projekt laden" looks at the parts
    // that are really there (and refuses when the file changed), and the stop completes once it
    // is on disk; the window goes on meanwhile.
    m_stopRecording = true;
    try {
        using P = JobPhase::Phase;
        m_core.files.record(
            m_core.job, m_core.runner.planState(),
            [this, first,
             stamp = m_core.steps.stamp("Eintrag des Stopps", {P::Stopping, P::StopUnrecorded})](
                const std::optional<QString> &error) {
                m_stopRecording = false;
                m_core.steps.enter(stamp, [this, first, error] { stopRecorded(first, error); });
            });
    } catch (const AppError &e) {
        m_stopRecording = false;
        stopRecorded(first, e.message());
    }
}

void JobStop::stopRecorded(int first, const std::optional<QString> &error) {
    if (!error) {
        m_core.phase.recorded(m_core.parts().changes());
        finishStop(first);
        return;
    }
    // A stop no resume can mend keeps the last record, which is never ahead of the parts.
    if (!m_core.phase.stopEnd().resumable) {
        finishStop(first);
        return;
    }
    // Leave a way out: once the cause is mended, the stop can be tried again. Nothing moves any
    // more, so the desktop hears the end now, and the line says what waits.
    m_core.phase.stopRecordFailed();
    m_core.applyPhase();
    m_core.runner.clearSlotLines();
    m_core.view.setOverallStatus(QStringLiteral("Download angehalten: Die Projektdatei kann nicht "
                                                "geschrieben werden. Ursache beheben, dann erneut "
                                                "\"Download beenden\"."));
    m_core.view.setOverallDetails(*error);
    m_core.view.setStopEnabled(true);
    m_core.announceEnd(endOfStop(stopMessageNow(first)));
    throw AppError(*error);
}

StopMessage JobStop::stopMessageNow(int first) const {
    const bool wholeFileFromStart =
        m_core.runner.sendsWhole() && first < m_core.parts().partCount();
    return stopMessage(m_core.phase.reason(), m_core.phase.reasonText(), m_core.phase.stopEnd(),
                       m_core.phase.hasPlan(), wholeFileFromStart);
}

JobEnd JobStop::endOfStop(const StopMessage &message) const {
    return JobEnd{m_core.job.entries.outputFile, false,
                  !m_core.phase.reason() || *m_core.phase.reason() == StopReason::User,
                  message.cause};
}

void JobStop::finishStop(int first) {
    const StopMessage message = stopMessageNow(first);
    const JobEnd ended = endOfStop(message);
    const WindowState window = m_core.phase.stopEnd().window;
    m_core.phase.slotsFree();
    m_core.applyPhase();
    m_core.view.setOverallStatus(message.line);
    m_core.view.setOverallDetails(message.details);
    m_core.runner.clearSlotLines();
    m_core.view.setControlState(window);
    m_core.announceEnd(ended);
}
