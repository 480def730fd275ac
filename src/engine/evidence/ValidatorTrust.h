#pragma once

#include "engine/plan/Discrepancy.h"
#include "engine/plan/ResourceIdentity.h"

#include <QList>
#include <QString>

// Which values of the validators the job takes for the recorded resource. A cluster whose nodes
// disagree on a validator (each node its own ETag, its own Last-Modified) sends answers that
// differ in it while fresh looks keep finding the recorded resource: after a few such flips the
// values seen so far are taken for the resource, and only a value never seen before is a
// differing answer again. Distrust is by value, never by name: a file that changes under a new
// value is noticed like any other change.
class ValidatorTrust {
public:
    // Fresh looks that must confirm the recorded resource after answers that differed in one
    // validator before its values seen so far are taken for the resource.
    static constexpr int FlipsToDistrust = 3;
    // While every validator the server sends flips, a sample of the parts on disk is held against
    // the server after this many parts, and before the join.
    static constexpr int PartsBetweenSamples = 10;

    // A fresh look confirmed `recorded` after answers that carried the validators of `seen` (a
    // differing answer's, the look's own). Counts a flip for each validator one of them differed
    // in and keeps its values; returns the validators whose trust ends now (each only once, so
    // that the job says so once).
    Discrepancies confirmed(const ResourceIdentity &recorded, const QList<ResourceIdentity> &seen);

    // The values an answer may carry besides the recorded ones; none while every validator is
    // still trusted.
    AcceptedValidators accepted() const;
    bool distrusts(Discrepancy validator) const;
    // Every validator `recorded` has flipped (and it has at least one): only the size and byte
    // samples are left to tell another file of the same size.
    bool noneLeft(const ResourceIdentity &recorded) const;

    // The status line's note when the trust in `ended` ends: what is no longer compared, and what
    // is still checked of `recorded`.
    QString distrustText(Discrepancies ended, const ResourceIdentity &recorded) const;

private:
    struct Flips {
        int count = 0;
        QList<QByteArray> values;
    };

    Flips m_etag;
    Flips m_lastModified;
};
