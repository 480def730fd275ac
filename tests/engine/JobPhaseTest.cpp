#include "engine/job/JobPhase.h"

#include <QScopeGuard>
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
