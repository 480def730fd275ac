#include "engine/job/JobPhase.h"

#include <QScopeGuard>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Phase = JobPhase::Phase;

const char *nameOf(Phase phase) {
    switch (phase) {
    case Phase::Idle:
        return "idle";
    case Phase::Probing:
        return "probing";
    case Phase::Failed:
        return "failed";
    case Phase::Running:
        return "running";
    case Phase::LastParts:
        return "lastparts";
    case Phase::Stopping:
        return "stopping";
    case Phase::StopUnrecorded:
        return "unrecorded";
    case Phase::Joining:
        return "joining";
    case Phase::Stopped:
        return "stopped";
    case Phase::Closed:
        return "closed";
    }
    // Reached only by a value outside the enumerators; no script uses "?", so the comparison fails
    // visibly.
    return "?";
}

const char *nameOf(WindowState state) {
    switch (state) {
    case WindowState::Idle:
        return "Idle";
    case WindowState::Running:
        return "Running";
    case WindowState::Stopped:
        return "Stopped";
    }
    return "?";
}

// An unknown word gives nullopt rather than some default reason, so that a misspelt script fails
// in play instead of testing the wrong thing.
std::optional<StopReason> reasonNamed(const std::string &name) {
    const std::pair<const char *, StopReason> names[] = {
        {"user", StopReason::User},
        {"pathsdead", StopReason::PathsDead},
        {"broken", StopReason::BodiesBroken},
        {"refused", StopReason::ResourceRefused},
        {"fileerror", StopReason::FileError},
        {"joinfailed", StopReason::JoinFailed},
        {"partslost", StopReason::PartsLost},
        {"changed", StopReason::ResourceChanged},
        {"ranges", StopReason::RangesRefused},
        {"noplan", StopReason::NoPlan},
    };
    for (const auto &[text, reason] : names)
        if (name == text)
            return reason;
    return std::nullopt;
}

// The timers a phase runs, as the scripts write them: the scheduler (off, handout, watch), then
// "ready" and "cancel" when those run.
std::string timersOf(const JobPhase::Timers &timers) {
    // The text is compared as a whole, so scripts must name "+ready" before "+cancel" and leave
    // out timers that do not run: "off+cancel" also demands that the ready timer is off.
    std::string text = timers.scheduler == JobPhase::Scheduler::Off       ? "off"
                       : timers.scheduler == JobPhase::Scheduler::HandOut ? "handout"
                                                                          : "watch";
    if (timers.ready)
        text += "+ready";
    if (timers.cancel)
        text += "+cancel";
    return text;
}

// Runs a script of events, one a line, each followed by what must hold after it:
//   start | probed | plan | startfail | resume | handedout | again | stop | join | joined | close |
//   bytes | unrecorded                                                    (events)
//   giveup R | joinfail R       R: the stop reason (user, pathsdead, fileerror, changed, ...)
//   free                        both slots are free while stopping: expects the window after it
//   timers T                    the timers the phase runs: off|handout|watch[+ready][+cancel]
//   lock 0|1                    whether the job holds its folder's lock
//   maystart 0|1                whether a start or resume may begin
//   wait MS                     the clock moves on
//   is PHASE                    the phase now
//   window STATE                what the last "free" returned (Idle, Stopped)
//   resumable 0|1               whether that stop keeps a project file
//   handout 0|1 | dead 0|1 | due N 0|1    what the phase allows / says now
//   recorded N                  line 5 was written with N
//   EVENT!                      the phase refuses the event: it is reported, nothing changes
void play(const std::vector<std::string> &script) {
    std::int64_t now = 0;
    int refusals = 0;
    JobPhase phase([&now] { return now; }, 10000,
                   [&refusals](JobPhase::Phase, JobPhase::Event) { ++refusals; });
    JobPhase::StopEnd lastEnd{WindowState::Running, false};
    for (std::string line : script) {
        SCOPED_TRACE(line);
        const bool refused = !line.empty() && line.back() == '!';
        if (refused)
            line.pop_back();
        const Phase before = phase.phase();
        const int refusalsBefore = refusals;
        const auto checkRefusal = qScopeGuard([&] {
            EXPECT_EQ(refusals - refusalsBefore, refused ? 1 : 0);
            if (refused) {
                EXPECT_EQ(nameOf(phase.phase()), std::string(nameOf(before)));
            }
        });
        std::istringstream in(line);
        std::string op, arg;
        int number = 0;
        in >> op;
        if (op == "start") {
            phase.startClicked();
        } else if (op == "probed") {
            phase.probed();
        } else if (op == "plan") {
            phase.planMade();
        } else if (op == "startfail") {
            phase.startFailed();
        } else if (op == "resume") {
            phase.resumeLoaded();
        } else if (op == "handedout") {
            phase.allHandedOut();
        } else if (op == "again") {
            phase.partsAgain();
        } else if (op == "unrecorded") {
            phase.stopRecordFailed();
        } else if (op == "timers") {
            in >> arg;
            EXPECT_EQ(timersOf(phase.timers()), arg);
        } else if (op == "maystart") {
            in >> number;
            EXPECT_EQ(phase.mayStart(), number == 1);
        } else if (op == "lock") {
            in >> number;
            EXPECT_EQ(phase.holdsLock(), number == 1);
        } else if (op == "stop") {
            phase.stopClicked();
        } else if (op == "join") {
            phase.joinStarted();
        } else if (op == "joined") {
            phase.joinDone();
        } else if (op == "close") {
            phase.windowClosing();
        } else if (op == "bytes") {
            phase.bytesArrived();
        } else if (op == "giveup" || op == "joinfail") {
            in >> arg;
            const auto reason = reasonNamed(arg);
            ASSERT_TRUE(reason) << "unknown reason";
            if (op == "giveup")
                phase.gaveUp(*reason, QStringLiteral("Grund"));
            else
                phase.joinFailed(*reason, QStringLiteral("Grund"));
        } else if (op == "free") {
            lastEnd = phase.stopEnd();
            phase.slotsFree();
        } else if (op == "wait") {
            in >> number;
            now += number;
        } else if (op == "is") {
            in >> arg;
            EXPECT_EQ(nameOf(phase.phase()), arg);
        } else if (op == "window") {
            in >> arg;
            EXPECT_EQ(nameOf(lastEnd.window), arg);
        } else if (op == "resumable") {
            in >> number;
            EXPECT_EQ(lastEnd.resumable, number == 1);
        } else if (op == "handout") {
            in >> number;
            EXPECT_EQ(phase.mayHandOut(), number == 1);
        } else if (op == "dead") {
            in >> number;
            EXPECT_EQ(phase.pathsDeadForGood(), number == 1);
        } else if (op == "due") {
            int expected = 0;
            in >> number >> expected;
            EXPECT_EQ(phase.recordDue(number), expected == 1);
        } else if (op == "recorded") {
            in >> number;
            phase.recorded(number);
        } else {
            FAIL() << "unknown event";
        }
    }
}

} // namespace

TEST(JobPhase, EventScripts) {
    const struct {
        const char *what;
        std::vector<std::string> script;
    } cases[] = {
        {"a download from the start to the join: the lock from before the probe to the end",
         {"is idle",    "lock 0",       "timers off", "start",
          "is probing", "lock 1",       "handout 0",  "timers off",
          "plan",       "is running",   "handout 1",  "timers handout",
          "handedout",  "is lastparts", "handout 0",  "timers watch+ready",
          "lock 1",     "join",         "is joining", "timers off",
          "lock 1",     "joined",       "is idle",    "lock 0"}},
        {"a part fails while the join waits for the last ones: the scheduler hands out again",
         {"start", "plan", "handedout", "again", "is running", "timers handout"}},
        {"a failed probe gives up the lock and waits for the stop, which leaves no project file",
         {"start", "startfail", "is failed", "lock 0", "timers off", "stop", "is stopping",
          "timers off+cancel", "lock 0", "free", "is idle", "window Idle", "resumable 0"}},
        {"a stop during the probe: the probe's end changes nothing, the stop leads to idle",
         {"start", "stop", "is stopping", "lock 0", "startfail", "is stopping", "free", "is idle",
          "window Idle", "resumable 0"}},
        {"a stop before the plan's first record landed: the stop keeps the plan",
         {"start", "probed", "is probing", "timers off", "lock 1", "stop", "plan", "is stopping",
          "lock 1", "timers off+cancel", "free", "is stopped", "window Stopped", "resumable 1"}},
        {"a stop before the plan's first record failed: nothing to keep, the stop leads to idle",
         {"start", "probed", "stop", "startfail", "is stopping", "lock 0", "free", "is idle",
          "window Idle", "resumable 0"}},
        {"the user's stop keeps a resumable job and gives up the lock; a resume runs it again",
         {"start", "plan", "stop", "is stopping", "handout 0", "timers off+cancel", "lock 1",
          "free", "is stopped", "lock 0", "timers off", "window Stopped", "resumable 1", "resume",
          "is running", "handout 1", "lock 1"}},
        {"a stop while the join waits for the last parts",
         {"start", "plan", "handedout", "stop", "is stopping", "timers off+cancel", "free",
          "window Stopped", "resumable 1"}},
        {"a stop whose record failed holds the lock and runs no timer until it is tried again",
         {"start", "plan", "stop", "unrecorded", "is unrecorded", "lock 1", "timers off",
          "handout 0", "stop!", "is unrecorded", "unrecorded", "free", "is stopped", "lock 0"}},
        {"a second stop click while stopping is refused",
         {"start", "plan", "stop", "stop!", "is stopping", "free", "window Stopped"}},
        {"the first give-up reason counts; a stop that cannot resume ends idle without the lock",
         {"start", "plan", "giveup changed", "giveup user!", "is stopping", "free", "window Idle",
          "resumable 0", "is idle", "lock 0", "timers off"}},
        {"a give-up during a user's stop is refused: the stop stays the user's, resumable",
         {"start", "plan", "stop", "giveup partslost!", "free", "window Stopped", "resumable 1"}},
        {"a changed file found during a user's stop ends the stop as a changed file",
         {"start", "plan", "stop", "giveup changed", "is stopping", "timers off+cancel", "free",
          "is idle", "window Idle", "resumable 0", "lock 0"}},
        {"a changed file found while a give-up stops the job overrides the first reason",
         {"start", "plan", "giveup pathsdead", "giveup changed", "giveup changed", "free",
          "window Idle", "resumable 0"}},
        {"a changed file found while joining, or after a failed stop record, is refused",
         {"start", "plan", "handedout", "join", "giveup changed!", "is joining", "joined", "start",
          "plan", "stop", "unrecorded", "giveup changed!", "free", "is stopped"}},
        {"events a phase does not take are refused and change nothing",
         {"join!", "joined!", "plan!", "free!", "is idle", "start", "resume!", "join!", "again!",
          "is probing", "plan", "joined!", "joinfail joinfailed!", "is running", "close", "start!",
          "close!", "is closed"}},
        {"a give-up while the join waits for the last parts stops the job",
         {"start", "plan", "handedout", "giveup pathsdead", "is stopping", "free",
          "window Stopped"}},
        {"a record that cannot be written stops the job resumably",
         {"start", "plan", "giveup fileerror", "free", "window Stopped", "resumable 1"}},
        {"a failed join stops resumably",
         {"start", "plan", "handedout", "join", "joinfail joinfailed", "is stopping", "free",
          "window Stopped", "resumable 1"}},
        {"closing ends every phase; the lock goes with the program",
         {"start", "plan", "close", "is closed", "handout 0", "timers off", "lock 1"}},
        {"no byte for the give-up time while parts are out: the paths are dead",
         {"start", "plan", "wait 9999", "dead 0", "bytes", "wait 9999", "dead 0", "wait 1",
          "dead 1", "handedout", "dead 1", "stop", "dead 0"}},
        {"line 5 follows the first incomplete part at most every 2 s",
         {"start", "plan", "due 0 0", "due 1 0", "wait 2000", "due 1 1", "recorded 1", "due 2 0",
          "wait 1999", "due 2 0", "wait 1", "due 2 1", "due 1 0"}},
        {"a resumed job may start again after a stop that cannot resume",
         {"resume", "giveup ranges", "free", "is idle", "maystart 1", "start", "is probing"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        play(c.script);
    }
}

namespace {

// Every phase, how a job gets there, and what each event leads to from it (absent: refused).
// Written out here rather than read from the class, so that a row the table gains or loses shows.
struct PhaseRow {
    Phase phase;
    std::vector<std::string> path;
    std::vector<std::pair<JobPhase::Event, Phase>> moves;
};

// Sends `event` with the arguments the test uses: the give-up of a part, a changed file, a failed
// join.
void send(JobPhase &phase, JobPhase::Event event) {
    using E = JobPhase::Event;
    const QString text = QStringLiteral("Grund");
    switch (event) {
    case E::StartClicked:
        phase.startClicked();
        return;
    case E::Probed:
        phase.probed();
        return;
    case E::PlanMade:
        phase.planMade();
        return;
    case E::StartFailed:
        phase.startFailed();
        return;
    case E::ResumeLoaded:
        phase.resumeLoaded();
        return;
    case E::AllHandedOut:
        phase.allHandedOut();
        return;
    case E::PartsAgain:
        phase.partsAgain();
        return;
    case E::StopClicked:
        phase.stopClicked();
        return;
    case E::GaveUp:
        phase.gaveUp(StopReason::PathsDead, text);
        return;
    case E::FileChanged:
        phase.gaveUp(StopReason::ResourceChanged, text);
        return;
    case E::JoinStarted:
        phase.joinStarted();
        return;
    case E::JoinDone:
        phase.joinDone();
        return;
    case E::JoinFailed:
        phase.joinFailed(StopReason::JoinFailed, text);
        return;
    case E::SlotsFree:
        phase.slotsFree();
        return;
    case E::StopRecordFailed:
        phase.stopRecordFailed();
        return;
    case E::WindowClosing:
        phase.windowClosing();
        return;
    }
}

} // namespace

TEST(JobPhase, TransitionTable) {
    using E = JobPhase::Event;
    using P = Phase;
    const std::vector<E> events = {
        E::StartClicked, E::Probed,       E::PlanMade,         E::StartFailed,
        E::ResumeLoaded, E::AllHandedOut, E::PartsAgain,       E::StopClicked,
        E::GaveUp,       E::FileChanged,  E::JoinStarted,      E::JoinDone,
        E::JoinFailed,   E::SlotsFree,    E::StopRecordFailed, E::WindowClosing};
    const std::pair<E, P> toIdleOrRun[] = {{E::StartClicked, P::Probing},
                                           {E::ResumeLoaded, P::Running},
                                           {E::WindowClosing, P::Closed}};
    const std::vector<PhaseRow> rows = {
        {P::Idle, {}, {std::begin(toIdleOrRun), std::end(toIdleOrRun)}},
        {P::Stopped,
         {"start", "plan", "stop", "free"},
         {std::begin(toIdleOrRun), std::end(toIdleOrRun)}},
        {P::Probing,
         {"start"},
         {{E::Probed, P::Probing},
          {E::PlanMade, P::Running},
          {E::StartFailed, P::Failed},
          {E::StopClicked, P::Stopping},
          {E::WindowClosing, P::Closed}}},
        {P::Failed,
         {"start", "startfail"},
         {{E::StopClicked, P::Stopping}, {E::WindowClosing, P::Closed}}},
        {P::Running,
         {"start", "plan"},
         {{E::AllHandedOut, P::LastParts},
          {E::StopClicked, P::Stopping},
          {E::GaveUp, P::Stopping},
          {E::FileChanged, P::Stopping},
          {E::WindowClosing, P::Closed}}},
        {P::LastParts,
         {"start", "plan", "handedout"},
         {{E::PartsAgain, P::Running},
          {E::StopClicked, P::Stopping},
          {E::GaveUp, P::Stopping},
          {E::FileChanged, P::Stopping},
          {E::JoinStarted, P::Joining},
          {E::WindowClosing, P::Closed}}},
        // A user's stop: its slots free lead to Stopped (a changed file's to Idle, in the scripts).
        {P::Stopping,
         {"start", "plan", "stop"},
         {{E::PlanMade, P::Stopping},
          {E::StartFailed, P::Stopping},
          {E::FileChanged, P::Stopping},
          {E::SlotsFree, P::Stopped},
          {E::StopRecordFailed, P::StopUnrecorded},
          {E::WindowClosing, P::Closed}}},
        {P::StopUnrecorded,
         {"start", "plan", "stop", "unrecorded"},
         {{E::SlotsFree, P::Stopped},
          {E::StopRecordFailed, P::StopUnrecorded},
          {E::WindowClosing, P::Closed}}},
        {P::Joining,
         {"start", "plan", "handedout", "join"},
         {{E::JoinDone, P::Idle},
          {E::JoinFailed, P::Stopping},
          {E::PartsAgain, P::Running},
          {E::WindowClosing, P::Closed}}},
        {P::Closed, {"close"}, {}},
    };
    // Both ends of a stop from Stopping, besides the row the paths above reach.
    int tableRows = 1;
    for (const PhaseRow &row : rows) {
        for (const E event : events) {
            std::int64_t now = 0;
            int refusals = 0;
            JobPhase phase([&now] { return now; }, 10000, [&refusals](P, E) { ++refusals; });
            for (const std::string &step : row.path) {
                const std::pair<const char *, E> names[] = {{"start", E::StartClicked},
                                                            {"plan", E::PlanMade},
                                                            {"startfail", E::StartFailed},
                                                            {"stop", E::StopClicked},
                                                            {"free", E::SlotsFree},
                                                            {"handedout", E::AllHandedOut},
                                                            {"unrecorded", E::StopRecordFailed},
                                                            {"join", E::JoinStarted},
                                                            {"close", E::WindowClosing}};
                for (const auto &[name, e] : names)
                    if (step == name)
                        send(phase, e);
            }
            ASSERT_EQ(nameOf(phase.phase()), std::string(nameOf(row.phase)));
            ASSERT_EQ(refusals, 0);
            const auto move = std::find_if(row.moves.begin(), row.moves.end(),
                                           [event](const auto &m) { return m.first == event; });
            SCOPED_TRACE(std::string(nameOf(row.phase)) + " event " + std::to_string(int(event)));
            EXPECT_EQ(phase.takes(event), move != row.moves.end());
            send(phase, event);
            if (move == row.moves.end()) {
                EXPECT_EQ(refusals, 1);
                EXPECT_EQ(nameOf(phase.phase()), std::string(nameOf(row.phase)));
            } else {
                EXPECT_EQ(refusals, 0);
                EXPECT_EQ(nameOf(phase.phase()), std::string(nameOf(move->second)));
                EXPECT_TRUE(JobPhase::allows(row.phase, event, move->second));
                ++tableRows;
            }
        }
    }
    // The class's table has the rows written here and no others.
    EXPECT_EQ(JobPhase::transitions().size(), tableRows);
    EXPECT_TRUE(JobPhase::allows(P::Stopping, E::SlotsFree, P::Idle));
}
