#pragma once

// Scripted range answers for the engine's evidence tests.
#include "support/TestHttpServer.h"
#include "support/TestSizes.h"

#include <QByteArray>
#include <algorithm>

// The first and the last byte a request asks for; -1 for a request without a range.
inline qint64 rangeStart(const RecordedRequest &r) {
    const auto range = r.header("Range");
    if (!range)
        return -1;
    return range->mid(6, range->indexOf('-') - 6).toLongLong();
}

inline qint64 rangeLast(const RecordedRequest &r) {
    const auto range = r.header("Range").value_or(QByteArray());
    return range.mid(range.indexOf('-') + 1).toLongLong();
}

// A request for a whole part of 1 MB, not a fresh look's sample or the byte past an end.
inline bool isPartRequest(const RecordedRequest &r) {
    const qint64 start = rangeStart(r);
    return start >= 0 && start % MB == 0 && rangeLast(r) == start + MB - 1;
}

// A 206 for `length` bytes of `body` from `first`, with `headers` and the given total.
inline QByteArray partial(const QByteArray &body, qint64 first, qint64 length,
                          const QByteArray &total, const QByteArray &headers = {}) {
    const qint64 last = first + length - 1;
    return "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + QByteArray::number(first) +
           "-" + QByteArray::number(last) + "/" + total +
           "\r\nContent-Length: " + QByteArray::number(length) + "\r\n" + headers + "\r\n" +
           body.mid(first, length);
}

// The answer to a range request for `body` as it stands: a 206 up to the body's end with
// `total` ("*" or the size), a 416 naming `named` ("*" or the size) past it.
inline QByteArray rangeReply(const RecordedRequest &r, const QByteArray &body,
                             const QByteArray &total, const QByteArray &named,
                             const QByteArray &headers = {}) {
    const qint64 start = rangeStart(r);
    if (start >= body.size())
        return "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" + named +
               "\r\nContent-Length: 0\r\n" + headers + "\r\n";
    const qint64 last = std::min<qint64>(rangeLast(r), body.size() - 1);
    return partial(body, start, last - start + 1, total, headers);
}
