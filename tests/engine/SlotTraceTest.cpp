// The slot trace that the benchmarks time a slot's path with: every part a slot carries is handed
// out, written to its last byte and its slot freed, in that order, and nothing is traced once the
// listener is gone.
#include "engine/job/SlotTrace.h"
#include "engine/EngineFixture.h"
#include "support/TestSizes.h"

#include <mutex>
#include <vector>

namespace {

struct TraceEntry {
    int slot;
    SlotTrace::Moment moment;
};

std::mutex traceLock;
std::vector<TraceEntry> traced;

void onTrace(int slot, SlotTrace::Moment moment) {
    const std::lock_guard<std::mutex> guard(traceLock);
    traced.push_back({slot, moment});
}

std::vector<TraceEntry> tracedSoFar() {
    const std::lock_guard<std::mutex> guard(traceLock);
    return traced;
}

} // namespace

class SlotTraceTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        const std::lock_guard<std::mutex> guard(traceLock);
        traced.clear();
    }
    void TearDown() override {
        SlotTrace::setListener(nullptr);
        EngineFixture::TearDown();
    }
};

TEST_F(SlotTraceTest, EachPartIsHandedOutWrittenAndItsSlotFreedInThatOrder) {
    const QByteArray body = randomBytes(2500000, 11);
    serve(body);
    // Slow enough that both slots carry parts.
    server.setThrottle(700000);
    SlotTrace::setListener(&onTrace);

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);

    using Moment = SlotTrace::Moment;
    const Moment cycle[] = {Moment::HandedOut, Moment::LastByteWritten, Moment::Free};
    int next[2] = {0, 0};
    int parts = 0;
    for (const TraceEntry &h : tracedSoFar()) {
        ASSERT_TRUE(h.slot == 1 || h.slot == 2) << h.slot;
        int &at = next[h.slot - 1];
        // A fresh look, should one go out, frees its slot without a part.
        if (at == 0 && h.moment == Moment::Free)
            continue;
        EXPECT_EQ(int(h.moment), int(cycle[at])) << "slot " << h.slot;
        if (h.moment == Moment::HandedOut)
            ++parts;
        at = (at + 1) % 3;
    }
    EXPECT_EQ(next[0], 0);
    EXPECT_EQ(next[1], 0);
    EXPECT_EQ(parts, 3);
}

TEST_F(SlotTraceTest, NothingIsHeardWithoutAListener) {
    SlotTrace::setListener(&onTrace);
    SlotTrace::setListener(nullptr);
    const QByteArray body = randomBytes(1500000, 12);
    serve(body);

    clickStart();
    ASSERT_TRUE(waitForState(WindowState::Idle)) << view.overallStatus.toStdString();
    EXPECT_EQ(output(), body);
    EXPECT_TRUE(tracedSoFar().empty());
}
