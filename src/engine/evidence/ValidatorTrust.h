#pragma once

#include "engine/plan/Discrepancy.h"
#include "engine/plan/ResourceIdentity.h"

#include <QString>

// Which validators the job still compares. A cluster whose nodes disagree on a validator (each
// node its own ETag, its own Last-Modified) sends answers that differ in it while fresh looks
// keep finding the recorded resource: after a few such flips that validator is no longer
// compared, and the size, the other validator and the byte samples carry the check.
class ValidatorTrust {
public:
    // Fresh looks that must confirm the recorded resource after an answer that differed in one
    // validator before that validator is no longer trusted.
    static constexpr int FlipsToDistrust = 3;

    // A fresh look confirmed the recorded resource after an answer that differed in `differed`.
    // Counts a flip for each validator among them; returns the validators trusted no more from
    // now on (each one only once, so that the job says so once).
    Discrepancies confirmedAfter(Discrepancies differed);

    TrustedValidators trusted() const;
    int flips(Discrepancy validator) const;

    // The status line's note when the trust in `ended` ends.
    static QString distrustText(Discrepancies ended, TrustedValidators stillTrusted);

private:
    int m_etagFlips = 0;
    int m_lastModifiedFlips = 0;
};
