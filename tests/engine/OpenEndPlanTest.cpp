#include "engine/plan/OpenEndPlan.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Part n covers the bytes (n - 1) * 1000 to n * 1000 - 1, so part 4 starts at 3000; if it ends at
// byte 3499, the file has 3500 bytes.
constexpr qint64 PlanPartBytes = 1000;

struct Step {
    enum class What { Full, EndsExactly, EndsAtMost } what;
    int part = 0;      // Full: the part (from 0) whose whole range came back
    qint64 end = -1;   // Ends…: the confirmed end
    qint64 held = 0;   // Ends…: the bytes the parts on disk reach
    int partCount = 1; // the plan after the step
    qint64 size = -1;  // -1 while the end is not known exactly
};

} // namespace

// Parts of 1,000 bytes; the part count is the queue's, which follows each decision. What
// confirms an end is the evidence rules'; the plan follows what they confirmed.
TEST(OpenEndPlan, GrowsWhileWholeRangesComeBackAndEndsWhereAnEndWasConfirmed) {
    using W = Step::What;
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"three whole parts and an end inside the fourth",
         {{W::Full, 0, -1, 0, 3},
          {W::Full, 1, -1, 0, 4},
          {W::Full, 2, -1, 0, 5},
          {W::EndsExactly, 0, 3500, 3500, 4, 3500}}},
        {"an end at a part's boundary drops the parts past it",
         {{W::Full, 0, -1, 0, 3}, {W::Full, 1, -1, 0, 4}, {W::EndsAtMost, 0, 2000, 2000, 2, 2000}}},
        {"an end at most there, before the part in front of it came",
         {{W::Full, 0, -1, 0, 3}, {W::EndsAtMost, 0, 2000, 1000, 2}, {W::Full, 1, -1, 0, 2, 2000}}},
        {"a size named beyond the plan grows it", {{W::EndsExactly, 0, 4200, 1000, 5, 4200}}},
        {"a lower bound after a higher one",
         {{W::Full, 0, -1, 0, 3},
          {W::EndsAtMost, 0, 3000, 1000, 3},
          {W::EndsAtMost, 0, 2000, 1000, 2}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenEndPlan plan(PlanPartBytes);
        int partCount = 1;
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message()
                         << "step for part " << step.part << ", end " << step.end);
            const auto decision =
                step.what == W::Full
                    ? plan.fullRange(step.part, partCount)
                    : plan.ends(step.end, step.what == W::EndsExactly, partCount, step.held);
            partCount = decision.partCount;
            EXPECT_EQ(decision.partCount, step.partCount);
            EXPECT_EQ(decision.size, step.size);
            EXPECT_EQ(plan.ended(), step.size >= 0);
        }
    }
}

// While an end waits for its verdict, the plan grows no further than it: parts past it would
// only be answered with 416s.
TEST(OpenEndPlan, AClaimedEndHoldsTheGrowthBack) {
    OpenEndPlan plan(PlanPartBytes);
    EXPECT_EQ(plan.fullRange(0, 1, 2500).partCount, 3);
    EXPECT_EQ(plan.fullRange(1, 3, 2500).partCount, 3);
    EXPECT_EQ(plan.fullRange(1, 3).partCount, 4);
    EXPECT_FALSE(plan.pastEnd(1000000));
    plan.ends(3000, false, 4, 2000);
    EXPECT_TRUE(plan.pastEnd(3000));
    EXPECT_FALSE(plan.pastEnd(2999));
}
