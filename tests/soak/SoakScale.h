#pragma once

#include <QtGlobal>

// How large and how patient one soak is: the short soak of the test command fits its files and
// time limits into minutes under the sanitizers, the long one of the benchmark keeps them
// realistic.
struct SoakScale {
    qint64 minFileBytes = 500'000;
    qint64 maxFileBytes = 200'000'000;
    // The driver's time limits, in milliseconds: the give-up without any byte, connect, head,
    // body window and a look's deadline.
    int giveUpMs = 30000;
    int connectMs = 10000;
    int headMs = 20000;
    int bodyWindowMs = 20000;
    int lookMs = 20000;
    // A slow path's rate, in bytes per second.
    qint64 slowBytesPerSecond = 2'000'000;
    // Faults drawn per run, at most.
    int maxFaults = 3;

    static SoakScale shortSoak() {
        SoakScale s;
        s.maxFileBytes = 12'000'000;
        s.giveUpMs = 5000;
        s.connectMs = 2000;
        s.headMs = 3000;
        s.bodyWindowMs = 3000;
        s.lookMs = 3000;
        s.slowBytesPerSecond = 600'000;
        return s;
    }
    static SoakScale longSoak() { return {}; }
};
