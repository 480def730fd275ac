#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

struct HttpResponseHead;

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
    // it may, otherwise the German reason naming what changed (ETag first, then Last-Modified,
    // then the size). Only what both sides know is compared.
    std::optional<QString> changeIn(const ResourceIdentity &seen) const;
};
