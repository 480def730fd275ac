#pragma once

#include "engine/plan/Discrepancy.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct HttpResponseHead;

// Values of the validators that count as the recorded resource's besides the recorded ones. A
// cluster whose nodes each send their own ETag (or Last-Modified) flips between a few values
// while fresh looks keep finding the same file: once the job knows those values, an answer with
// one of them fits, and only a value never seen before is evidence of a change.
struct AcceptedValidators {
    QList<QByteArray> etags;
    QList<QByteArray> lastModified;
    bool operator==(const AcceptedValidators &) const = default;
};

// How an answer's identity differs from the recorded one.
struct IdentityMismatch {
    // Every field that differs.
    Discrepancies what;
    // The first of them in a few German words, e.g. ETag "v2" statt "v1".
    QString detail;
    // The validators the answer carried, so that a look that confirms the file can accept them.
    QByteArray etag;
    QByteArray lastModified;

    // A size that does not fit, told by `detail`.
    static IdentityMismatch ofSize(const QString &detail) {
        return {Discrepancy::Size, detail, {}, {}};
    }
    // The detail of a size `seen` where `recorded` was known: Größe <seen> statt <recorded> Bytes.
    static QString sizeDetail(qint64 seen, qint64 recorded);
    // The same for the size a 416 named, with " (416)" after it.
    static QString sizeDetailOf416(qint64 named, qint64 recorded);
};

// What tells one version of the resource from another: its size and, when the server sends
// them, its ETag and Last-Modified. Parts fetched from different versions must never be joined,
// so every answer is held against what the job recorded from the first answers.
struct ResourceIdentity {
    qint64 size = -1;        // bytes; -1: not known
    QByteArray etag;         // as sent, a weak one with its "W/"; empty: not known
    QByteArray lastModified; // as sent; empty: not known

    bool isEmpty() const { return size < 0 && etag.isEmpty() && lastModified.isEmpty(); }
    bool operator==(const ResourceIdentity &) const = default;

    // What a successful answer tells: the size from a 206's Content-Range total (none for "*"),
    // from any other answer's Content-Length (none without one), and the validators it sent.
    static ResourceIdentity of(const HttpResponseHead &head);

    // Takes from `other` what this one does not know yet; what it knows stays as it is.
    void fillFrom(const ResourceIdentity &other);

    // Whether an answer that tells `seen` may belong to the resource recorded here: nullopt when
    // it may. Only what both sides know is compared; a validator fits when it is the recorded one
    // or one of the `accepted` values. The ETag is compared the weak way, Last-Modified as a date
    // in any of HTTP's forms.
    std::optional<IdentityMismatch> mismatchIn(const ResourceIdentity &seen,
                                               const AcceptedValidators &accepted = {}) const;

    // The same as the German reason for the user, naming what changed (ETag first, then
    // Last-Modified, then the size).
    std::optional<QString> changeIn(const ResourceIdentity &seen,
                                    const AcceptedValidators &accepted = {}) const;

    // Whether the ETag `a` names the same version as `b` (the weak way); the same for two
    // Last-Modified values (as dates).
    static bool sameETag(const QByteArray &a, const QByteArray &b);
    static bool sameLastModified(const QByteArray &a, const QByteArray &b);

    // The user's message for a resource that changed, around a detail of mismatchIn().
    static QString changedMessage(const QString &detail);
};
