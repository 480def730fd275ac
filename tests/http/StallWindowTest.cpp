// The body stall rule over a table of arrivals on a made-up clock: fewer than 16 KiB in any
// 60 s window fails the body.
#include "engine/http/StallWindow.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

struct StallCase {
    const char *name;
    std::vector<std::pair<std::chrono::milliseconds, qint64>> arrivals; // time since start
    std::chrono::milliseconds deadline;                                 // since start
};

// Failures name the case, not its bytes.
inline void PrintTo(const StallCase &c, std::ostream *os) {
    *os << c.name;
}

class StallWindowRule : public ::testing::TestWithParam<StallCase> {};

TEST_P(StallWindowRule, DeadlineFollowsTheLastWindowThatHoldsEnough) {
    const auto start = StallWindow::Clock::time_point() + 1000s;
    StallWindow window(60s, 16384);
    window.start(start);
    for (const auto &[at, bytes] : GetParam().arrivals)
        window.record(start + at, bytes);
    EXPECT_EQ(window.deadline() - start, GetParam().deadline);
}

std::vector<std::pair<std::chrono::milliseconds, qint64>>
trickle(int count, std::chrono::milliseconds every, qint64 bytes) {
    std::vector<std::pair<std::chrono::milliseconds, qint64>> arrivals;
    for (int i = 1; i <= count; ++i)
        arrivals.push_back({every * i, bytes});
    return arrivals;
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, StallWindowRule,
    ::testing::Values(
        StallCase{"NothingYet", {}, 60s}, StallCase{"NotEnoughInAll", {{1s, 16383}}, 60s},
        StallCase{"EnoughAtOnce", {{10s, 16384}}, 70s},
        StallCase{"EnoughOnlyTogether", {{5s, 10000}, {30s, 10000}}, 65s},
        StallCase{"OlderArrivalNoLongerNeeded", {{5s, 10000}, {30s, 10000}, {50s, 10000}}, 90s},
        StallCase{"ByteTrickleNeverReachesTheMinimum", trickle(100, 1s, 1), 60s},
        StallCase{"SteadyStreamMovesTheWindowOn", trickle(100, 1s, 4096), 157s},
        // Arrivals less than 1/64 of the window apart count under the first one's time.
        StallCase{"CloseArrivalsCountUnderTheFirstTime",
                  {{10000ms, 8192}, {10900ms, 8192}, {11500ms, 8192}},
                  70s},
        StallCase{"LaterEnoughWins", {{10000ms, 8192}, {11000ms, 8192}, {12000ms, 8192}}, 71s}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(StallWindow, StartingAgainForgetsTheEarlierBody) {
    const auto start = StallWindow::Clock::time_point() + 1000s;
    StallWindow window(60s, 16384);
    window.start(start);
    window.record(start + 1s, 100000);
    window.start(start + 100s);
    window.record(start + 101s, 100);
    EXPECT_EQ(window.deadline() - start, 160s);
}

} // namespace
