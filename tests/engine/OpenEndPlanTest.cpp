#include "engine/plan/OpenEndPlan.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using Event = OpenEndPlan::Event;
constexpr qint64 PlanPartBytes = 1000;

struct Step {
    int part;
    Event event;
    qint64 lastByte; // for a short range
    int partCount;   // the plan after the answer
    qint64 size;     // -1 while the end is unknown
    bool contradiction = false;
};

} // namespace

// Parts of 1,000 bytes, answered "bytes a-b/*"; the plan starts with one part.
TEST(OpenEndPlan, GrowsWhileFullRangesComeBackAndEndsAtTheFirstShortOneOrA416) {
    const struct {
        const char *what;
        std::vector<Step> steps;
    } cases[] = {
        {"three full parts and a short fourth",
         {{1, Event::FullRange, -1, 3, -1},
          {2, Event::FullRange, -1, 4, -1},
          {3, Event::FullRange, -1, 5, -1},
          {4, Event::ShortRange, 3499, 4, 3500}}},
        {"a 416 right after a full part ends the file with that part",
         {{1, Event::FullRange, -1, 3, -1},
          {2, Event::FullRange, -1, 4, -1},
          {3, Event::PastEnd, -1, 2, 2000},
          {4, Event::PastEnd, -1, 2, 2000}}},
        {"a 416 that comes before the part in front of it",
         {{1, Event::FullRange, -1, 3, -1},
          {3, Event::PastEnd, -1, 2, -1},
          {2, Event::FullRange, -1, 2, 2000}}},
        {"a 416, then the part in front of it ends short",
         {{1, Event::FullRange, -1, 3, -1},
          {3, Event::PastEnd, -1, 2, -1},
          {2, Event::ShortRange, 1499, 2, 1500}}},
        {"a file of exactly one part",
         {{1, Event::FullRange, -1, 3, -1}, {2, Event::PastEnd, -1, 1, 1000}}},
        {"a short first part", {{1, Event::ShortRange, 699, 1, 700}}},
        {"answers that cannot all be true leave the plan as it is",
         {{1, Event::FullRange, -1, 3, -1},
          {2, Event::ShortRange, 1499, 2, 1500},
          {3, Event::FullRange, -1, 2, 1500, true},
          {2, Event::FullRange, -1, 2, 1500, true},
          {2, Event::ShortRange, 1199, 2, 1500, true},
          {2, Event::PastEnd, -1, 2, 1500, true},
          {1, Event::ShortRange, 499, 2, 1500, true}}},
        {"a 416 for the first part is no end", {{1, Event::PastEnd, -1, 1, -1, true}}},
        {"a short range must end inside its part and short of its end",
         {{1, Event::ShortRange, 1500, 1, -1, true}, {1, Event::ShortRange, 999, 1, -1, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        OpenEndPlan plan(PlanPartBytes);
        for (const Step &step : c.steps) {
            SCOPED_TRACE(testing::Message() << "part " << step.part);
            const auto decision = plan.answer(step.part, step.event, step.lastByte);
            EXPECT_EQ(decision.partCount, step.partCount);
            EXPECT_EQ(decision.size, step.size);
            EXPECT_EQ(decision.contradiction, step.contradiction);
            EXPECT_EQ(plan.partCount(), step.partCount);
            EXPECT_EQ(plan.ended(), step.size >= 0);
        }
    }
}
