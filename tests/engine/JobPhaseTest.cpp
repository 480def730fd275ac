#include "engine/job/JobPhase.h"

#include <gtest/gtest.h>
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
    case Phase::Stopping:
        return "stopping";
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

// Runs a script of events, one a line, each followed by what must hold after it:
//   start | plan | startfail | resume | stop | join | joined | close | bytes   (events)
//   giveup R | joinfail R       R: the stop reason's number in StopReason
//   free                        both slots are free while stopping: expects the window after it
//   wait MS                     the clock moves on
//   is PHASE                    the phase now
//   window STATE                what the last "free" returned (Idle, Stopped)
//   resumable 0|1               whether that stop keeps a project file
//   handout 0|1 | dead 0|1 | due N 0|1    what the phase allows / says now
//   recorded N                  line 5 was written with N
void play(const std::vector<std::string> &script) {
    std::int64_t now = 0;
    JobPhase phase([&now] { return now; }, 10000);
    JobPhase::StopEnd lastEnd{WindowState::Running, false};
    for (const std::string &line : script) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string op, arg;
        int number = 0;
        in >> op;
        if (op == "start") {
            phase.startClicked();
        } else if (op == "plan") {
            phase.planMade();
        } else if (op == "startfail") {
            phase.startFailed();
        } else if (op == "resume") {
            phase.resumeLoaded();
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
            in >> number;
            if (op == "giveup")
                phase.gaveUp(StopReason(number), QStringLiteral("Grund"));
            else
                phase.joinFailed(StopReason(number), QStringLiteral("Grund"));
        } else if (op == "free") {
            lastEnd = phase.slotsFree();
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
        {"a download from the start to the join",
         {"is idle", "start", "is probing", "handout 0", "plan", "is running", "handout 1", "join",
          "is joining", "handout 0", "joined", "is idle"}},
        {"a failed probe waits for the stop, which returns to idle without a project file",
         {"start", "startfail", "is failed", "stop", "is stopping", "free", "is idle",
          "window Idle", "resumable 0"}},
        {"a start that failed after its plan (part folder) goes on running",
         {"start", "plan", "startfail", "is running"}},
        {"the user's stop keeps a resumable job, and a resume runs it again",
         {"start", "plan", "stop", "is stopping", "handout 0", "free", "is stopped",
          "window Stopped", "resumable 1", "resume", "is running", "handout 1"}},
        {"a second stop click while stopping changes nothing",
         {"start", "plan", "stop", "stop", "is stopping", "free", "window Stopped"}},
        {"the first give-up reason counts; a later one does not replace it",
         {"start", "plan", "giveup 7", "giveup 1", "is stopping", "free", "window Idle",
          "resumable 0"}},
        {"a give-up during a user's stop keeps the stop resumable only if the reason allows",
         {"start", "plan", "stop", "giveup 6", "free", "window Idle", "resumable 0"}},
        {"a failed join stops resumably",
         {"start", "plan", "join", "joinfail 5", "is stopping", "free", "window Stopped",
          "resumable 1"}},
        {"closing ends every phase", {"start", "plan", "close", "is closed", "handout 0"}},
        {"no byte for the give-up time while running: the paths are dead",
         {"start", "plan", "wait 9999", "dead 0", "bytes", "wait 9999", "dead 0", "wait 1",
          "dead 1", "stop", "dead 0"}},
        {"line 5 follows the first incomplete part at most every 2 s",
         {"start", "plan", "due 0 0", "due 1 0", "wait 2000", "due 1 1", "recorded 1", "due 2 0",
          "wait 1999", "due 2 0", "wait 1", "due 2 1", "due 1 0"}},
        {"a resumed job may start again after a stop that cannot resume",
         {"resume", "giveup 8", "free", "is idle", "start", "is probing"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        play(c.script);
    }
}

// Where every reason the job can stop for leads: a resume can mend it or it cannot.
TEST(JobPhase, StopReasonsLeadToStoppedOrIdle) {
    const struct {
        StopReason reason;
        WindowState window;
        bool resumable;
    } cases[] = {
        {StopReason::User, WindowState::Stopped, true},
        {StopReason::PathsDead, WindowState::Stopped, true},
        {StopReason::BodiesBroken, WindowState::Stopped, true},
        {StopReason::ResourceRefused, WindowState::Stopped, true},
        {StopReason::FileError, WindowState::Stopped, true},
        {StopReason::JoinFailed, WindowState::Stopped, true},
        {StopReason::PartsLost, WindowState::Idle, false},
        {StopReason::ResourceChanged, WindowState::Idle, false},
        {StopReason::RangesRefused, WindowState::Idle, false},
        {StopReason::NoPlan, WindowState::Idle, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.reason));
        const JobPhase::StopEnd end = JobPhase::endOf(c.reason);
        EXPECT_EQ(end.window, c.window);
        EXPECT_EQ(end.resumable, c.resumable);
    }
    EXPECT_EQ(JobPhase::endOf(std::nullopt).window, WindowState::Stopped);
}
