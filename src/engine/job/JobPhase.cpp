#include "engine/job/JobPhase.h"

#include <algorithm>

JobPhase::JobPhase(Clock clock, std::int64_t giveUpMs, Refusal refused)
    : m_clock(std::move(clock)), m_refused(std::move(refused)), m_giveUpMs(giveUpMs) {}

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

const QList<JobPhase::Transition> &JobPhase::transitions() {
    using E = Event;
    using P = Phase;
    static const QList<Transition> table = {
        {P::Idle, E::StartClicked, P::Probing},
        {P::Idle, E::ResumeLoaded, P::Running},
        {P::Idle, E::WindowClosing, P::Closed},
        {P::Stopped, E::StartClicked, P::Probing},
        {P::Stopped, E::ResumeLoaded, P::Running},
        {P::Stopped, E::WindowClosing, P::Closed},
        // The probe's plan is on its way to the disk: the start goes on as a probe would.
        {P::Probing, E::Probed, P::Probing},
        {P::Probing, E::PlanMade, P::Running},
        {P::Probing, E::StartFailed, P::Failed},
        {P::Probing, E::StopClicked, P::Stopping},
        {P::Probing, E::WindowClosing, P::Closed},
        {P::Failed, E::StopClicked, P::Stopping},
        {P::Failed, E::WindowClosing, P::Closed},
        {P::Running, E::AllHandedOut, P::LastParts},
        {P::Running, E::StopClicked, P::Stopping},
        {P::Running, E::GaveUp, P::Stopping},
        {P::Running, E::FileChanged, P::Stopping},
        {P::Running, E::WindowClosing, P::Closed},
        {P::LastParts, E::PartsAgain, P::Running},
        {P::LastParts, E::StopClicked, P::Stopping},
        {P::LastParts, E::GaveUp, P::Stopping},
        {P::LastParts, E::FileChanged, P::Stopping},
        {P::LastParts, E::JoinStarted, P::Joining},
        {P::LastParts, E::WindowClosing, P::Closed},
        // A plan whose first record lands after the stop was clicked is the stop's to keep; one
        // whose record failed leaves the stop nothing to keep. A part in transfer that finds the
        // file changed ends the stop as a changed file; any other failure of a part while the job
        // stops changes nothing of how it ends, and is not taken.
        {P::Stopping, E::PlanMade, P::Stopping},
        {P::Stopping, E::StartFailed, P::Stopping},
        {P::Stopping, E::FileChanged, P::Stopping},
        {P::Stopping, E::SlotsFree, P::Stopped},
        {P::Stopping, E::SlotsFree, P::Idle},
        {P::Stopping, E::StopRecordFailed, P::StopUnrecorded},
        {P::Stopping, E::WindowClosing, P::Closed},
        // Only a resumable stop waits for its record to be written.
        {P::StopUnrecorded, E::SlotsFree, P::Stopped},
        {P::StopUnrecorded, E::StopRecordFailed, P::StopUnrecorded},
        {P::StopUnrecorded, E::WindowClosing, P::Closed},
        {P::Joining, E::JoinDone, P::Idle},
        {P::Joining, E::JoinFailed, P::Stopping},
        // A part found damaged before it is joined is fetched again.
        {P::Joining, E::PartsAgain, P::Running},
        {P::Joining, E::WindowClosing, P::Closed},
    };
    return table;
}

bool JobPhase::allows(Phase from, Event event, Phase to) {
    const auto &table = transitions();
    return std::any_of(table.begin(), table.end(), [&](const Transition &t) {
        return t.from == from && t.event == event && t.to == to;
    });
}

QList<JobPhase::Event> JobPhase::allowedIn(Phase phase) {
    QList<Event> events;
    for (const Transition &t : transitions()) {
        if (t.from == phase && !events.contains(t.event))
            events << t.event;
    }
    return events;
}

void JobPhase::refuse(Event event) {
    if (m_refused) {
        m_refused(m_phase, event);
    } else {
        qWarning("JobPhase: phase %d does not take event %d", int(m_phase), int(event));
        Q_ASSERT_X(false, "JobPhase", "an event its phase does not take");
    }
}

bool JobPhase::move(Event event, Phase to) {
    if (!allows(m_phase, event, to)) {
        refuse(event);
        return false;
    }
    m_phase = to;
    return true;
}

bool JobPhase::startClicked() {
    if (!move(Event::StartClicked, Phase::Probing))
        return false;
    m_hasPlan = false;
    m_reason.reset();
    m_reasonText.clear();
    return true;
}

bool JobPhase::probed() {
    if (!move(Event::Probed, Phase::Probing))
        return false;
    // From here on a stop has a plan to keep, and the folder's lock stays for it.
    m_hasPlan = true;
    return true;
}

bool JobPhase::planMade() {
    const bool probing = m_phase == Phase::Probing;
    if (!move(Event::PlanMade, probing ? Phase::Running : m_phase))
        return false;
    m_hasPlan = true;
    m_recordedMark = 0;
    m_recordedMs = m_clock();
    if (probing)
        enterRun();
    return true;
}

bool JobPhase::startFailed() {
    if (!move(Event::StartFailed, m_phase == Phase::Probing ? Phase::Failed : m_phase))
        return false;
    m_hasPlan = false;
    return true;
}

bool JobPhase::resumeLoaded() {
    if (!move(Event::ResumeLoaded, Phase::Running))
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
    // Time before the run must not count towards giving up. partsAgain returns to Running without
    // passing here, so the silence measured so far keeps counting.
    m_lastBytesMs = m_clock();
}

bool JobPhase::gaveUp(StopReason reason, const QString &text) {
    if (!move(giveUpEvent(reason), Phase::Stopping))
        return false;
    // A changed file found while stopping is the truer end; a second one keeps the first's words.
    if (m_reason != StopReason::ResourceChanged) {
        m_reason = reason;
        m_reasonText = text;
    }
    return true;
}

bool JobPhase::joinDone() {
    if (!move(Event::JoinDone, Phase::Idle))
        return false;
    m_hasPlan = false;
    return true;
}

bool JobPhase::joinFailed(StopReason reason, const QString &text) {
    if (!move(Event::JoinFailed, Phase::Stopping))
        return false;
    m_reason = reason;
    m_reasonText = text;
    return true;
}

JobPhase::StopEnd JobPhase::stopEnd() const {
    return m_hasPlan ? endOf(m_reason) : StopEnd{WindowState::Idle, false};
}

bool JobPhase::slotsFree() {
    // A stop no resume can mend ends idle; its files stay for the user.
    const StopEnd end = stopEnd();
    if (!move(Event::SlotsFree, end.resumable ? Phase::Stopped : Phase::Idle))
        return false;
    if (!end.resumable)
        m_hasPlan = false;
    return true;
}

bool JobPhase::pathsDeadForGood() const {
    // By default 179999 ms of silence is still patience, 180000 ms is the end. Outside these two
    // phases silence means nothing.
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
