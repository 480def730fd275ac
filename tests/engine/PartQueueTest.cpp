#include "engine/plan/PartQueue.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A queue on a clock that only moves when a test says so.
struct QueueRig {
    std::int64_t now = 0;
    PartQueue queue{[this] { return now; }};
};

// Runs a script of events against a fresh queue of `parts` parts, one event a line:
//   hand S P        the tick hands part P to slot S (both slots free otherwise)
//   none            the tick hands out nothing
//   ok S            slot S's part arrived
//   fail S          slot S's part broke off mid-body (or stalled)
//   differ S        slot S's answer did not fit the recorded resource
//   refuse S        slot S's answer refused the part (a 404, say)
//   path S [R]      slot S's path failed (with Retry-After R seconds)
//   broken! S       slot S's part broke off once too often: the job gives up
//   refused! S      slot S's answer refused the part, as the other slot's did: the job gives up
//   differs! S      slot S's answer for the part did not fit once too often: the job gives up
//   wait MS         the clock moves on
//   rest S N        slot S rests N more seconds (N = 0: it does not rest)
//   first P         the first part not complete is P
void play(int parts, const std::vector<std::string> &script, int firstPart = 0,
          const std::vector<int> &again = {}) {
    QueueRig rig;
    rig.queue.reset(parts, firstPart, again);
    for (const std::string &line : script) {
        SCOPED_TRACE(line);
        std::istringstream in(line);
        std::string op;
        int a = 0, b = -1;
        in >> op >> a >> b;
        if (op == "hand" || op == "none") {
            const auto next = rig.queue.next({true, true});
            if (op == "none") {
                EXPECT_FALSE(next) << "slot " << next->slot << " part " << next->part;
                continue;
            }
            ASSERT_TRUE(next);
            EXPECT_EQ(next->slot, a);
            EXPECT_EQ(next->part, b);
            rig.queue.handOut(*next);
        } else if (op == "ok") {
            rig.queue.succeeded(a);
        } else if (op == "fail" || op == "refuse" || op == "path" || op == "broken!" ||
                   op == "refused!" || op == "differ" || op == "differs!") {
            using Kind = PartQueue::FailureKind;
            using Verdict = PartQueue::Verdict;
            PartQueue::Failure failure;
            failure.kind = op == "path"                         ? Kind::Path
                           : op == "refuse" || op == "refused!" ? Kind::Refused
                           : op == "differ" || op == "differs!" ? Kind::Differs
                                                                : Kind::Broken;
            failure.reason = QStringLiteral("Verbindung abgelehnt");
            if (b >= 0)
                failure.retryAfterSeconds = b;
            const Verdict expected = op == "broken!"    ? Verdict::BrokenTooOften
                                     : op == "refused!" ? Verdict::RefusedEverywhere
                                     : op == "differs!" ? Verdict::DiffersTooOften
                                                        : Verdict::TryAgain;
            EXPECT_EQ(rig.queue.failed(a, failure), expected);
        } else if (op == "wait") {
            rig.now += a;
        } else if (op == "rest") {
            const auto rest = rig.queue.rest(a);
            EXPECT_EQ(rest ? rest->secondsLeft : 0, b);
            if (rest) {
                EXPECT_EQ(rest->reason, QStringLiteral("Verbindung abgelehnt"));
            }
        } else if (op == "first") {
            EXPECT_EQ(rig.queue.firstIncomplete(), a);
        } else {
            FAIL() << "unknown event";
        }
    }
}

} // namespace

TEST(PartQueue, EventSequences) {
    const struct {
        const char *what;
        int parts;
        std::vector<std::string> script;
    } cases[] = {
        {"slot 1 first, one part per tick, then the join",
         3,
         {"hand 0 0", "hand 1 1", "none", "ok 0", "hand 0 2", "ok 1", "ok 0", "none", "first 3"}},
        {"a failed part goes out before new parts, to the other slot",
         4,
         {"hand 0 0", "hand 1 1", "ok 1", "fail 0", "rest 0 1", "hand 1 0", "none", "wait 1000",
          "hand 0 2", "first 0", "ok 1", "first 2"}},
        {"the failing slot takes its part again, after its rest, when the other is busy",
         3,
         {"hand 0 0", "hand 1 1", "fail 0", "none", "wait 1000", "hand 0 0", "ok 0", "hand 0 2"}},
        {"a resting slot is passed over, the other gets the part",
         3,
         {"hand 0 0", "path 0", "rest 0 1", "hand 1 0", "none", "wait 1000", "rest 0 0",
          "hand 0 1"}},
        {"rests double up to 30 s while the path keeps failing",
         9,
         {"hand 0 0", "path 0", "rest 0 1",  "hand 1 0", "ok 1", "wait 1000",
          "hand 0 1", "path 0", "rest 0 2",  "hand 1 1", "ok 1", "wait 2000",
          "hand 0 2", "path 0", "rest 0 4",  "hand 1 2", "ok 1", "wait 4000",
          "hand 0 3", "path 0", "rest 0 8",  "hand 1 3", "ok 1", "wait 8000",
          "hand 0 4", "path 0", "rest 0 16", "hand 1 4", "ok 1", "wait 16000",
          "hand 0 5", "path 0", "rest 0 30", "hand 1 5", "ok 1", "wait 30000",
          "hand 0 6", "path 0", "rest 0 30"}},
        {"a success ends the rest",
         4,
         {"hand 0 0", "path 0", "hand 1 0", "wait 1000", "hand 0 1", "path 0", "rest 0 2",
          "wait 2000", "hand 0 1", "ok 0", "rest 0 0", "hand 0 2", "path 0", "rest 0 1"}},
        {"Retry-After 0 still rests the path, and the rests still grow",
         3,
         {"hand 0 0", "path 0 0", "rest 0 1", "hand 1 0", "path 1 0", "rest 1 1", "none",
          "wait 1000", "hand 0 0", "path 0 0", "rest 0 2", "hand 1 0", "path 1 1", "rest 1 2"}},
        {"Retry-After is honoured, and capped at 120 s",
         4,
         {"hand 0 0", "path 0 45", "rest 0 45", "hand 1 0", "path 1 100000", "rest 1 120",
          "wait 44500", "rest 0 1", "wait 500", "hand 0 0"}},
        {"both paths dead: failures of the path never count against the part",
         3,
         {"hand 0 0", "path 0", "hand 1 0", "path 1", "none", "wait 1000", "hand 0 0", "path 0",
          "hand 1 0", "path 1", "none", "wait 2000", "hand 0 0", "path 0", "hand 1 0", "path 1",
          "none", "rest 0 4", "rest 1 4"}},
        {"one path dead, the live one asks for a pause and breaks off once: the part waits",
         2,
         {"hand 0 0", "path 0",   "hand 1 0",  "path 1 5", "none",   "wait 1000",
          "hand 0 0", "path 0",   "wait 2000", "hand 0 0", "path 0", "wait 2000",
          "rest 1 0", "hand 1 0", "fail 1",    "rest 1 2", "none",   "wait 2000",
          "hand 0 0", "ok 0",     "hand 0 1",  "ok 0",     "first 2"}},
        {"one path failing for good never gives up",
         3,
         {"hand 0 0", "path 0", "hand 1 0", "ok 1", "wait 1000", "hand 0 1", "path 0", "hand 1 1",
          "ok 1", "wait 2000", "hand 0 2", "path 0", "hand 1 2", "ok 1", "first 3"}},
        {"a part refused on one slot tries the other, and gives up when both refused it",
         2,
         {"hand 0 0", "refuse 0", "hand 1 0", "refused! 1"}},
        {"a body that keeps breaking off gives up at the fifth time, alternating the slots "
         "that rest between the tries",
         2,
         {"hand 0 0", "fail 0", "rest 0 1", "hand 1 0", "fail 1", "none", "wait 1000", "hand 0 0",
          "fail 0", "rest 0 2", "hand 1 0", "fail 1", "none", "wait 2000", "hand 0 0",
          "broken! 0"}},
        {"an answer that does not fit rests the path, and the fifth for a part gives up",
         2,
         {"hand 0 0", "differ 0", "rest 0 1", "hand 1 0", "differ 1", "none", "wait 1000",
          "hand 0 0", "differ 0", "hand 1 0", "differ 1", "wait 2000", "hand 0 0", "differs! 0"}},
        {"answers that do not fit do not count as broken bodies",
         2,
         {"hand 0 0", "differ 0", "hand 1 0", "fail 1", "wait 1000", "hand 0 0", "differ 0",
          "hand 1 0", "fail 1", "wait 2000", "hand 0 0", "differ 0", "wait 4000", "hand 0 0",
          "fail 0", "wait 8000", "hand 0 0", "ok 0", "first 1"}},
        {"the first incomplete part across retries and busy slots",
         6,
         {"hand 0 0", "hand 1 1", "ok 0", "hand 0 2", "first 1", "fail 1", "first 1", "wait 1000",
          "hand 1 1", "ok 1", "first 2", "ok 0", "first 3"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        play(c.parts, c.script);
    }
}

TEST(PartQueue, AResumedPlanStartsAtItsFirstIncompletePart) {
    play(5, {"first 3", "hand 0 3", "hand 1 4", "none", "ok 0", "ok 1", "first 5"}, 3);
    // Parts found missing on disk go out first, each once; the others stay complete.
    play(6,
         {"first 1", "hand 0 1", "hand 1 3", "first 1", "ok 0", "first 3", "hand 0 5", "ok 1",
          "ok 0", "none", "first 6"},
         5, {3, 1, 3, 7});
}

// A resource that ends earlier than the plan grew: the parts beyond go, waiting or in flight.
TEST(PartQueue, AShrunkPlanDropsThePartsBeyondItsEnd) {
    QueueRig rig;
    rig.queue.reset(4);
    rig.queue.handOut(*rig.queue.next({true, true})); // part 0 on slot 0
    rig.queue.handOut(*rig.queue.next({true, true})); // part 1 on slot 1
    rig.queue.shrink(1);
    EXPECT_FALSE(rig.queue.inFlight(1));
    // The dropped part's answer comes back as a failure; it is not tried again.
    EXPECT_EQ(rig.queue.failed(1, {}), PartQueue::Verdict::TryAgain);
    rig.queue.succeeded(0);
    EXPECT_FALSE(rig.queue.partsLeft());
    EXPECT_EQ(rig.queue.firstIncomplete(), 1);
    EXPECT_EQ(rig.queue.partCount(), 1);
}

TEST(PartQueue, AGrownPlanHandsOutTheNewParts) {
    QueueRig rig;
    rig.queue.reset(1);
    rig.queue.handOut(*rig.queue.next({true, true}));
    rig.queue.grow(3);
    rig.queue.succeeded(0);
    EXPECT_TRUE(rig.queue.partsLeft());
    const auto next = rig.queue.next({true, true});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->part, 1);
}

// Whole downloads on a simulated clock: each tick 500 ms, a live path delivers a part in
// two ticks, a dead one fails at once.
TEST(PartQueue, ALiveSlotCarriesTheDownloadWhenTheOtherPathIsDead) {
    const struct {
        bool dead[2];
        bool completes;
    } cases[] = {{{true, false}, true}, {{false, true}, true}, {{true, true}, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "dead " << c.dead[0] << c.dead[1]);
        QueueRig rig;
        const int parts = 20;
        rig.queue.reset(parts);
        int ticksLeft[2] = {0, 0};
        bool gaveUp = false;
        int deliveredBy[2] = {0, 0};
        for (int tick = 0; tick < 2000 && !gaveUp && rig.queue.firstIncomplete() < parts; ++tick) {
            rig.now += 500;
            for (int slot = 0; slot < 2; ++slot) {
                if (!rig.queue.inFlight(slot) || --ticksLeft[slot] > 0)
                    continue;
                if (c.dead[slot]) {
                    gaveUp = rig.queue.failed(slot, {PartQueue::FailureKind::Path, std::nullopt,
                                                     QStringLiteral("x")}) !=
                             PartQueue::Verdict::TryAgain;
                } else {
                    rig.queue.succeeded(slot);
                    ++deliveredBy[slot];
                }
            }
            if (const auto next = rig.queue.next({true, true})) {
                rig.queue.handOut(*next);
                ticksLeft[next->slot] = c.dead[next->slot] ? 1 : 2;
            }
        }
        // Dead paths never end the job here: that is a matter of time, not of attempts.
        EXPECT_EQ(rig.queue.firstIncomplete() == parts, c.completes);
        EXPECT_FALSE(gaveUp);
        if (c.completes) {
            const int live = c.dead[0] ? 1 : 0;
            EXPECT_EQ(deliveredBy[live], parts);
        }
    }
}
