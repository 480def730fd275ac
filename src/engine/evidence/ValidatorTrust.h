#pragma once

#include "engine/plan/Discrepancy.h"
#include "engine/plan/ResourceIdentity.h"

#include <QList>
#include <QString>
#include <cstdint>

// Which values of the validators the job takes for the recorded resource, judged by the order in
// which the answers (the parts' and the looks') carry them. A cluster whose nodes disagree on a
// validator (each node its own ETag, its own Last-Modified) goes back and forth: a value counts
// as a node's only once a value known before it comes back after it, and after a few such flips
// the values known so far are taken for the resource. A new value that stays, with no known one
// coming back, is a new version of the file, however many byte samples agree: a sample can show
// a change, never that nothing changed. Distrust is by value, never by name: a file that changes
// under a value never seen before is noticed like any other change.
class ValidatorTrust {
public:
    // Flips of one validator (a known value back after another) before the values known so far
    // are taken for the resource.
    static constexpr int FlipsToDistrust = 3;
    // Answers in a row that carry values never known before, with no known one between them,
    // that make a changed file. A cluster of two nodes that answer at random comes this far in
    // one chance in 2^(this - 1).
    static constexpr int SightingsOfAChange = 6;
    // While every validator the server sends flips, a sample of the parts on disk is held against
    // the server after this many parts, and before the join.
    static constexpr int PartsBetweenSamples = 10;

    // The order of requests and answers. An answer whose request went out before a new value
    // came says nothing about that value: it may have been answered before the file changed.
    using Stamp = std::uint64_t;
    // A request goes out now; its answer brings the stamp back to saw().
    Stamp asked() { return ++m_order; }

    struct Sighting {
        // The validators whose trust ends now (each only once, so that the job says so once).
        Discrepancies ended;
        // The validators whose new value stayed: the file changed.
        Discrepancies changed;
    };
    // An answer to a request sent at `asked` carried the validators of `seen`; `recorded` is the
    // resource the job holds parts of. A validator either side lacks says nothing.
    Sighting saw(const ResourceIdentity &recorded, const ResourceIdentity &seen, Stamp asked);

    // The validators with a value never known before that waits for its verdict: a known value
    // back (a flip) or the new one staying (a change).
    Discrepancies undecided() const;
    // The values an answer may carry besides the recorded ones; none while every validator is
    // still trusted.
    AcceptedValidators accepted() const;
    // A resumed job: the values its record took for the resource before are taken again, as
    // after the flips that made them so (its note was said then).
    void resumeWith(const AcceptedValidators &accepted);
    bool distrusts(Discrepancy validator) const;
    // Every validator `recorded` has flipped (and it has at least one): only the size and byte
    // samples are left to tell another file of the same size.
    bool noneLeft(const ResourceIdentity &recorded) const;

    // The status line's note when the trust in `ended` ends: what is no longer compared, and what
    // is still checked of `recorded`.
    QString distrustText(Discrepancies ended, const ResourceIdentity &recorded) const;

private:
    struct Track {
        int flips = 0;
        // Values besides the recorded one that a known value came back after: a node's own.
        QList<QByteArray> values;
        // The known value seen last; empty: the recorded one.
        QByteArray latest;
        // Answers in a row with values not known yet, and when the first of them came.
        int run = 0;
        Stamp runSince = 0;
        QList<QByteArray> fresh;
    };

    Stamp m_order = 0;
    Track m_etag;
    Track m_lastModified;
};
