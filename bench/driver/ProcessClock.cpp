/*
 * Measures the run against a start time taken during static initialisation, before main: a mark
 * pairs the wall time since then with the CPU time of the whole process, and a span is the
 * difference of two marks.
 */
#include "ProcessClock.h"

#include <chrono>
#include <sys/resource.h>

namespace {
const auto processStart = std::chrono::steady_clock::now();

double seconds(const timeval &tv) {
    return double(tv.tv_sec) + double(tv.tv_usec) / 1e6;
}
} // namespace

double wallSecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - processStart).count();
}

ProcessMark markNow() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    ProcessMark mark;
    mark.wallSeconds = wallSecondsNow();
    mark.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    return mark;
}

long peakRssKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux already reports this in KiB.
    return usage.ru_maxrss;
}

QString spanText(const ProcessMark &from, const ProcessMark &to) {
    return QStringLiteral("wall=%1 cpu=%2")
        .arg(to.wallSeconds - from.wallSeconds, 0, 'f', 3)
        .arg(to.cpuSeconds - from.cpuSeconds, 0, 'f', 3);
}
