#pragma once

#include "engine/progress/NumberMask.h"

#include <QtGlobal>

// The slot's one-line progress text: amount received out of the announced amount, the average
// rate since the part was started and the estimated time left, e.g.
// "1,235 MBytes von 5,000 MBytes übertragen. 120,56 KiB pro Sekunde. 30 Sekunden verbleibend."
//
// `received` is the count of body bytes so far, `announced` the size announced for the body,
// `elapsedMs` the time since the part was started; an elapsed time of exactly 0 is taken as 1 ms.
// Cheap enough to be built after every block.
//
// A body whose size the server did not announce (`announced` 0) has no amount to count down
// from: the text gives only what has arrived and the rate, e.g.
// "700 Bytes übertragen. 0,27 KiB pro Sekunde.", and no time.
QString progressText(qint64 received, qint64 announced, double elapsedMs,
                     const NumberSeparators &seps);
