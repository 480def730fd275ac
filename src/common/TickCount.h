#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds of a monotonic clock as a 32-bit counter that wraps, like a system tick count.
inline std::uint32_t tickCount() {
    using namespace std::chrono;
    return std::uint32_t(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Milliseconds of the same monotonic clock, without wrapping.
inline std::int64_t steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
