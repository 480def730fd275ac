#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What a complete part file looked like when it was complete: its length and a checksum of the
// places a fresh look samples (its first and its last 64 KiB). Taken on the worker's thread
// right after the part is on disk and kept in memory, so that a look that disagrees with the
// part can tell bytes damaged on this disk from a file changed on the server.
struct PartDigest {
    qint64 length = -1;
    QByteArray checksum;

    bool operator==(const PartDigest &) const = default;

    // The digest of `partFile` as it is now; nullopt when it cannot be read (or is a link).
    static std::optional<PartDigest> of(const QString &partFile);
};
