#pragma once

#include <QString>

// Wall time since the process started and CPU time used so far, for marking the phases of a run.
struct ProcessMark {
    double wallSeconds = 0;
    double cpuSeconds = 0; // user + system, all threads
};

ProcessMark markNow();
// Wall time since the process started alone: no system call, cheap enough for every status text.
double wallSecondsNow();
// Peak resident memory of the process so far.
long peakRssKiB();
// "wall=1.234 cpu=0.567" for the span between two marks.
QString spanText(const ProcessMark &from, const ProcessMark &to);
