#include "engine/job/JobSteps.h"

#include "common/AppError.h"
#include "support/RecordingView.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Phase = JobPhase::Phase;

struct Queue {
    std::int64_t now = 0;
    JobPhase phase{[this] { return now; }};
    RecordingView view;
    JobSteps steps{phase, view};
    std::vector<std::string> ran;

    // A running plan: the phase a step of a running download expects.
    void run() {
        phase.startClicked();
        phase.planMade();
    }
    JobSteps::Step note(std::string name) {
        return [this, name = std::move(name)] { ran.push_back(name); };
    }
};

} // namespace

// A step that enters while another runs waits for it: it never runs inside the step that caused
// it, and the steps run in the order they entered.
TEST(JobSteps, StepsRunOneAtATimeInTheOrderTheyEntered) {
    Queue q;
    const auto any = JobSteps::Phases::allBut({});
    q.steps.enter(q.steps.stamp("outer", any), [&] {
        q.ran.push_back("outer begins");
        EXPECT_TRUE(q.steps.busy());
        q.steps.enter(q.steps.stamp("first", any), q.note("first"));
        EXPECT_FALSE(q.steps.click(q.steps.stamp("click", any), q.note("click")));
        q.steps.enter(q.steps.stamp("second", any), [&] {
            q.ran.push_back("second");
            q.steps.enter(q.steps.stamp("third", any), q.note("third"));
        });
        q.ran.push_back("outer ends");
    });
    EXPECT_EQ(q.ran, (std::vector<std::string>{"outer begins", "outer ends", "first", "click",
                                               "second", "third"}));
    EXPECT_FALSE(q.steps.busy());
}

// A step is stamped when its cause arises and dropped when the job (a start, a resume, a close
// moves it on) or the phase it is meant for has moved on by its turn.
TEST(JobSteps, AStepIsDroppedWhenItsJobOrItsPhaseMovedOn) {
    const struct {
        const char *what;
        bool nextJob;    // a start, a resume or a close comes between the stamp and the turn
        bool phaseMoves; // the job stops between the stamp and the turn
        JobSteps::Phases expects;
        bool runs;
    } cases[] = {
        {"nothing moved", false, false, {Phase::Running}, true},
        {"another job", true, false, {Phase::Running}, false},
        {"the phase moved on", false, true, {Phase::Running}, false},
        {"the phase moved to one the step is meant for too",
         false,
         true,
         {Phase::Running, Phase::Stopping},
         true},
        {"both", true, true, {Phase::Running, Phase::Stopping}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Queue q;
        q.run();
        const JobSteps::Stamp stamp = q.steps.stamp("answer", c.expects);
        if (c.nextJob)
            q.steps.nextGeneration();
        if (c.phaseMoves)
            q.phase.stopClicked();
        q.steps.enter(stamp, q.note("answer"));
        EXPECT_EQ(q.ran.size(), c.runs ? 1U : 0U);
        // A click is checked the same way, before it runs.
        EXPECT_TRUE(q.steps.click(stamp, q.note("click")));
        EXPECT_EQ(q.ran.size(), c.runs ? 2U : 0U);
    }
}

// A click that runs at once throws to its caller, which shows the error; a step's error is shown
// once the queue is idle, after the steps queued behind it, and never inside another step.
TEST(JobSteps, ErrorsGoToTheCallerOfAClickOrToTheBoxOnceTheQueueIsIdle) {
    Queue q;
    const auto any = JobSteps::Phases::allBut({});
    EXPECT_THROW(q.steps.click(q.steps.stamp("click", any),
                               [] { throw AppError(QStringLiteral("Klick fehlgeschlagen")); }),
                 AppError);
    EXPECT_TRUE(q.view.errors.isEmpty());
    EXPECT_FALSE(q.steps.busy());

    q.steps.enter(q.steps.stamp("outer", any), [&] {
        q.steps.enter(q.steps.stamp("failing", any),
                      [] { throw AppError(QStringLiteral("Eintrag fehlgeschlagen")); });
        q.steps.enter(q.steps.stamp("after", any), [&] {
            EXPECT_TRUE(q.view.errors.isEmpty());
            q.steps.showError(QStringLiteral("Teil fehlt."));
            q.ran.push_back("after");
        });
    });
    EXPECT_EQ(q.ran, std::vector<std::string>{"after"});
    EXPECT_EQ(q.view.errors, (QStringList{QStringLiteral("Eintrag fehlgeschlagen."),
                                          QStringLiteral("Teil fehlt.")}));
}
