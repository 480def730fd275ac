#pragma once

#include "engine/evidence/FreshLook.h"
#include "engine/evidence/ValidatorTrust.h"
#include "engine/plan/Discrepancy.h"

#include <QString>

// What the job makes of answers that did not fit the resource it recorded. One such answer is a
// question, not a verdict: it stays open until a fresh look answers it, and only a look that
// finds the resource changed ends the job. Looks that keep finding the recorded resource after
// answers that differed in a validator end the trust in that validator. A plain class on the UI
// thread; who runs the looks asks it when one is wanted.
class ResourceWatch {
public:
    struct Verdict {
        enum class Kind {
            // The resource is the recorded one; `text` names validators no longer compared
            // (empty when none ended now).
            Same,
            // The resource changed; `text` is the user's reason.
            Changed,
            // Only a validator differed while the bytes agreed: another sample, at another
            // place, decides.
            LookAgain,
            // The look gave no verdict (its path failed): the question stays open.
            NoVerdict,
        };
        Kind kind = Kind::NoVerdict;
        QString text;
    };

    void reset();

    // An answer differed in `what`: a fresh look is wanted.
    void answerDiffered(Discrepancies what);
    bool lookWanted() const { return m_open && !m_looking; }
    bool questionOpen() const { return m_open; }
    // A look starts; returns which sample it should take: 0 the usual one, 1 one at another place.
    int lookStarted();
    // No look can be taken for want of bytes on disk: nothing complete is at stake, and the
    // parts' own answers go on being held against the recorded resource.
    void nothingToCompare();
    Verdict lookEnded(const FreshLook::Result &result);

    TrustedValidators trusted() const { return m_trust.trusted(); }

private:
    Verdict confirmed(Discrepancies flipped);

    ValidatorTrust m_trust;
    Discrepancies m_question;
    bool m_open = false;
    bool m_looking = false;
    int m_sample = 0;
};
