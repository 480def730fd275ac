#include "engine/job/JobPhase.h"

JobPhase::JobPhase(Clock clock, std::int64_t giveUpMs, Refusal refused)
    : m_clock(std::move(clock)), m_refused(std::move(refused)), m_giveUpMs(giveUpMs) {}

bool JobPhase::mayStart() const {
    return m_phase == Phase::Idle || m_phase == Phase::Stopped;
}

bool JobPhase::holdsLock() const {
    switch (m_phase) {
    case Phase::Probing:
    case Phase::Running:
    case Phase::LastParts:
    case Phase::StopUnrecorded:
    case Phase::Joining:
    case Phase::Closed: // the lock goes with the program, after the workers
        return true;
    case Phase::Stopping:
        // A stop without a plan has nothing in the folder to guard.
        return m_hasPlan;
    case Phase::Idle:
    case Phase::Failed:
    case Phase::Stopped:
        break;
    }
    return false;
}

JobPhase::Timers JobPhase::timers() const {
    switch (m_phase) {
    case Phase::Running:
        return {Scheduler::HandOut, false, false};
    case Phase::LastParts:
        return {Scheduler::Watch, true, false};
    case Phase::Stopping:
        return {Scheduler::Off, false, true};
    default:
        return {};
    }
}

QList<JobPhase::Event> JobPhase::allowedIn(Phase phase) {
    using E = Event;
    switch (phase) {
    case Phase::Idle:
    case Phase::Stopped:
        return {E::StartClicked, E::ResumeLoaded, E::WindowClosing};
    case Phase::Probing:
        return {E::Probed, E::PlanMade, E::StartFailed, E::StopClicked, E::WindowClosing};
    case Phase::Failed:
        return {E::StopClicked, E::WindowClosing};
    case Phase::Running:
        return {E::AllHandedOut, E::StopClicked, E::GaveUp, E::WindowClosing};
    case Phase::LastParts:
        return {E::PartsAgain, E::StopClicked, E::GaveUp, E::JoinStarted, E::WindowClosing};
    case Phase::Stopping:
        // A plan whose first record lands after the stop was clicked is the stop's to keep; one
        // whose record failed leaves the stop nothing to keep.
        return {E::PlanMade, E::StartFailed, E::SlotsFree, E::StopRecordFailed, E::WindowClosing};
    case Phase::StopUnrecorded:
        return {E::SlotsFree, E::StopRecordFailed, E::WindowClosing};
    case Phase::Joining:
        // A part found damaged before it is joined is fetched again.
        return {E::JoinDone, E::JoinFailed, E::PartsAgain, E::WindowClosing};
    case Phase::Closed:
        break;
    }
    return {};
}

bool JobPhase::take(Event event) {
    if (takes(event))
        return true;
    if (m_refused) {
        m_refused(m_phase, event);
    } else {
        qWarning("JobPhase: phase %d does not take event %d", int(m_phase), int(event));
        Q_ASSERT_X(false, "JobPhase", "an event its phase does not take");
    }
    return false;
}

bool JobPhase::move(Event event, Phase to) {
    if (!take(event))
        return false;
    m_phase = to;
    return true;
}

bool JobPhase::startClicked() {
    if (!take(Event::StartClicked))
        return false;
    m_phase = Phase::Probing;
    m_hasPlan = false;
    m_reason.reset();
    m_reasonText.clear();
    return true;
}

bool JobPhase::probed() {
    if (!take(Event::Probed))
        return false;
    // From here on a stop has a plan to keep, and the folder's lock stays for it.
    m_hasPlan = true;
    return true;
}

bool JobPhase::planMade() {
    if (!take(Event::PlanMade))
        return false;
    m_hasPlan = true;
    m_recordedMark = 0;
    m_recordedMs = m_clock();
    if (m_phase == Phase::Probing)
        enterRun();
    return true;
}

bool JobPhase::startFailed() {
    if (!take(Event::StartFailed))
        return false;
    m_hasPlan = false;
    if (m_phase == Phase::Probing)
        m_phase = Phase::Failed;
    return true;
}

bool JobPhase::resumeLoaded() {
    if (!take(Event::ResumeLoaded))
        return false;
    m_hasPlan = true;
    m_reason.reset();
    m_reasonText.clear();
    // The file was just read: it is the record.
    m_recordedMark = 0;
    m_recordedMs = m_clock();
    enterRun();
    return true;
}

void JobPhase::enterRun() {
    m_phase = Phase::Running;
    m_lastBytesMs = m_clock();
}

bool JobPhase::allHandedOut() {
    return move(Event::AllHandedOut, Phase::LastParts);
}

bool JobPhase::partsAgain() {
    return move(Event::PartsAgain, Phase::Running);
}

bool JobPhase::stopClicked() {
    return move(Event::StopClicked, Phase::Stopping);
}

bool JobPhase::gaveUp(StopReason reason, const QString &text) {
    if (!take(Event::GaveUp))
        return false;
    m_reason = reason;
    m_reasonText = text;
    m_phase = Phase::Stopping;
    return true;
}

bool JobPhase::joinStarted() {
    return move(Event::JoinStarted, Phase::Joining);
}

bool JobPhase::joinDone() {
    if (!take(Event::JoinDone))
        return false;
    m_phase = Phase::Idle;
    m_hasPlan = false;
    return true;
}

bool JobPhase::joinFailed(StopReason reason, const QString &text) {
    if (!take(Event::JoinFailed))
        return false;
    m_reason = reason;
    m_reasonText = text;
    m_phase = Phase::Stopping;
    return true;
}

JobPhase::StopEnd JobPhase::stopEnd() const {
    return m_hasPlan ? endOf(m_reason) : StopEnd{WindowState::Idle, false};
}

bool JobPhase::slotsFree() {
    if (!take(Event::SlotsFree))
        return false;
    // A stop no resume can mend ends idle; its files stay for the user.
    const StopEnd end = stopEnd();
    m_phase = end.resumable ? Phase::Stopped : Phase::Idle;
    if (!end.resumable)
        m_hasPlan = false;
    return true;
}

bool JobPhase::stopRecordFailed() {
    return move(Event::StopRecordFailed, Phase::StopUnrecorded);
}

bool JobPhase::windowClosing() {
    return move(Event::WindowClosing, Phase::Closed);
}

void JobPhase::bytesArrived() {
    m_lastBytesMs = m_clock();
}

bool JobPhase::pathsDeadForGood() const {
    return (m_phase == Phase::Running || m_phase == Phase::LastParts) &&
           m_clock() - m_lastBytesMs >= m_giveUpMs;
}

bool JobPhase::recordDue(int mark) const {
    return recordBehind(mark) && m_clock() - m_recordedMs >= RecordIntervalMs;
}

void JobPhase::recorded(int mark) {
    m_recordedMark = mark;
    m_recordedMs = m_clock();
}

JobPhase::StopEnd JobPhase::endOf(std::optional<StopReason> reason) {
    if (!reason)
        return {WindowState::Stopped, true};
    switch (*reason) {
    case StopReason::User:
    case StopReason::PathsDead:
    case StopReason::AnswersUnreadable:
    case StopReason::BodiesBroken:
    case StopReason::ResourceRefused:
    case StopReason::FileError:
    case StopReason::JoinFailed:
    case StopReason::AnswersDiffer:
        return {WindowState::Stopped, true};
    case StopReason::PartsLost:
    case StopReason::ResourceChanged:
    case StopReason::RangesRefused:
    case StopReason::NoPlan:
        break;
    }
    return {WindowState::Idle, false};
}
