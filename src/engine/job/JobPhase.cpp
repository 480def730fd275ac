#include "engine/job/JobPhase.h"

JobPhase::JobPhase(Clock clock, std::int64_t giveUpMs)
    : m_clock(std::move(clock)), m_giveUpMs(giveUpMs) {}

bool JobPhase::mayStart() const {
    return m_phase == Phase::Idle || m_phase == Phase::Stopped;
}

void JobPhase::startClicked() {
    m_phase = Phase::Probing;
    m_hasPlan = false;
    m_reason.reset();
    m_reasonText.clear();
}

void JobPhase::planMade() {
    m_hasPlan = true;
    m_recordedFirst = 0;
    m_recordedMs = m_clock();
    enterRun();
}

void JobPhase::startFailed() {
    // A start that failed after its plan was made runs all the same: its parts are planned and
    // the tick is on; the failure shows when a part cannot be fetched.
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
    m_lastBytesMs = m_clock();
}

bool JobPhase::stopClicked() {
    if (m_phase != Phase::Running && m_phase != Phase::Failed && m_phase != Phase::Probing)
        return false;
    m_phase = Phase::Stopping;
    return true;
}

bool JobPhase::gaveUp(StopReason reason, const QString &text) {
    if (!m_reason) {
        m_reason = reason;
        m_reasonText = text;
    }
    if (m_phase != Phase::Running)
        return false;
    m_phase = Phase::Stopping;
    return true;
}

void JobPhase::joinStarted() {
    if (m_phase == Phase::Running)
        m_phase = Phase::Joining;
}

void JobPhase::joinDone() {
    m_phase = Phase::Idle;
    m_hasPlan = false;
}

void JobPhase::joinFailed(StopReason reason, const QString &text) {
    m_reason = reason;
    m_reasonText = text;
    m_phase = Phase::Stopping;
}

JobPhase::StopEnd JobPhase::slotsFree() {
    const StopEnd end = m_hasPlan ? endOf(m_reason) : StopEnd{WindowState::Idle, false};
    m_phase = end.window == WindowState::Stopped ? Phase::Stopped : Phase::Idle;
    if (!end.resumable)
        m_hasPlan = false;
    return end;
}

void JobPhase::stopRetried() {
    m_phase = Phase::Stopping;
}

void JobPhase::windowClosing() {
    m_phase = Phase::Closed;
}

void JobPhase::bytesArrived() {
    m_lastBytesMs = m_clock();
}

bool JobPhase::pathsDeadForGood() const {
    return m_phase == Phase::Running && m_clock() - m_lastBytesMs >= m_giveUpMs;
}

bool JobPhase::recordDue(int firstIncomplete) const {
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
        return {WindowState::Stopped, true};
    case StopReason::PartsLost:
    case StopReason::ResourceChanged:
    case StopReason::RangesRefused:
    case StopReason::NoPlan:
        break;
    }
    return {WindowState::Idle, false};
}
