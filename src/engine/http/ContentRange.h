#pragma once

#include <QByteArray>
#include <optional>

// The value of a Content-Range header of a 206: "bytes first-last/complete" or ".../*".
struct ContentRange {
    qint64 first = -1;
    qint64 last = -1;
    qint64 completeLength = -1; // -1 when the server gives "*"
};

// nullopt for anything but a well-formed, self-consistent byte range (first <= last, and last
// below the complete length when one is given); numbers of more than 18 digits are refused.
std::optional<ContentRange> parseContentRange(const QByteArray &value);

// The size that the Content-Range of a 416 names: "bytes */N"; nullopt for anything else.
std::optional<qint64> parseUnsatisfiedRange(const QByteArray &value);
