#pragma once

#include "engine/progress/NumberMask.h"

// The progress text composed plainly from formatMask, one mask per number, as the program built it
// before its numbers were written in integers: the reference the fast text must equal, case for
// case.
QString referenceProgressText(qint64 received, qint64 announced, double elapsedMs,
                              const NumberSeparators &seps);
