/*
 * Keeps the state of the one download job: its phase, whether a plan exists, why it stopped, when
 * bytes last came and what was last recorded. Several events check the phase first, so one that
 * comes late changes nothing; the others set it outright and rely on the caller's order. A stop
 * takes two steps: stopClicked, gaveUp or joinFailed enters Stopping, then slotsFree lets endOf
 * judge the reason and settles on Stopped or Idle.
 */
#include "engine/job/JobPhase.h"

JobPhase::JobPhase(Clock clock, std::int64_t giveUpMs)
    : m_clock(std::move(clock)), m_giveUpMs(giveUpMs) {}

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

void JobPhase::startClicked() {
    m_phase = Phase::Probing;
    // With no plan, a stop during the probe makes slotsFree end in Idle with nothing to resume.
    m_hasPlan = false;
    m_reason.reset();
    m_reasonText.clear();
}

void JobPhase::planMade() {
    if (m_phase != Phase::Probing)
        return; // a stop came first
    m_hasPlan = true;
    m_recordedFirst = 0;
    m_recordedMs = m_clock();
    enterRun();
}

void JobPhase::startFailed() {
    if (m_phase == Phase::Probing)
        m_phase = Phase::Failed;
}

void JobPhase::resumeLoaded() {
    m_hasPlan = true;
    m_reason.reset();
    m_reasonText.clear();
    // The file was just read: it is the record.
    m_recordedFirst = 0;
    m_recordedMs = m_clock();
    enterRun();
}

void JobPhase::enterRun() {
    m_phase = Phase::Running;
    // Time before the run must not count towards giving up. partsAgain returns to Running without
    // passing here, so the silence measured so far keeps counting.
    m_lastBytesMs = m_clock();
}

void JobPhase::allHandedOut() {
    if (m_phase == Phase::Running)
        m_phase = Phase::LastParts;
}

void JobPhase::partsAgain() {
    if (m_phase == Phase::LastParts)
        m_phase = Phase::Running;
}

bool JobPhase::stopClicked() {
    switch (m_phase) {
    case Phase::Probing:
    case Phase::Failed:
    case Phase::Running:
    case Phase::LastParts:
        m_phase = Phase::Stopping;
        return true;
    default:
        return false;
    }
}

bool JobPhase::gaveUp(StopReason reason, const QString &text) {
    // The reason is kept even when the phase does not change: PartsLost reported during a user's
    // stop still makes slotsFree end idle instead of resumable.
    if (!m_reason) {
        m_reason = reason;
        m_reasonText = text;
    }
    if (m_phase != Phase::Running && m_phase != Phase::LastParts)
        return false;
    m_phase = Phase::Stopping;
    return true;
}

void JobPhase::joinStarted() {
    if (m_phase == Phase::LastParts || m_phase == Phase::Running)
        m_phase = Phase::Joining;
}

void JobPhase::joinDone() {
    m_phase = Phase::Idle;
    m_hasPlan = false;
}

void JobPhase::joinFailed(StopReason reason, const QString &text) {
    // Unlike gaveUp this replaces an earlier reason, so slotsFree judges the stop by the failed
    // join.
    m_reason = reason;
    m_reasonText = text;
    m_phase = Phase::Stopping;
}

JobPhase::StopEnd JobPhase::slotsFree() {
    // No reason counts as resumable, so the plan has to be checked first: a stop before any plan
    // would otherwise end as Stopped.
    const StopEnd end = m_hasPlan ? endOf(m_reason) : StopEnd{WindowState::Idle, false};
    // A stop no resume can mend ends idle; its files stay for the user.
    m_phase = end.resumable ? Phase::Stopped : Phase::Idle;
    if (!end.resumable)
        m_hasPlan = false;
    return end;
}

void JobPhase::stopRecordFailed() {
    m_phase = Phase::StopUnrecorded;
}

void JobPhase::windowClosing() {
    m_phase = Phase::Closed;
}

void JobPhase::bytesArrived() {
    m_lastBytesMs = m_clock();
}

bool JobPhase::pathsDeadForGood() const {
    // By default 179999 ms of silence is still patience, 180000 ms is the end. Outside these two
    // phases silence means nothing.
    return (m_phase == Phase::Running || m_phase == Phase::LastParts) &&
           m_clock() - m_lastBytesMs >= m_giveUpMs;
}

bool JobPhase::recordDue(int firstIncomplete) const {
    // With 4 recorded, a first incomplete part of 6 is due once 2000 ms have passed; a value of 4
    // is not due at any age.
    return recordBehind(firstIncomplete) && m_clock() - m_recordedMs >= RecordIntervalMs;
}

void JobPhase::recorded(int firstIncomplete) {
    m_recordedFirst = firstIncomplete;
    m_recordedMs = m_clock();
}

JobPhase::StopEnd JobPhase::endOf(std::optional<StopReason> reason) {
    if (!reason)
        return {WindowState::Stopped, true};
    switch (*reason) {
    case StopReason::User:
    case StopReason::PathsDead:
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
