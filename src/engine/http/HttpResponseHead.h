#pragma once

#include <QByteArray>
#include <optional>

// What the client reports of a successful response before its body.
struct HttpResponseHead {
    int status = 0;
    QByteArray statusLine; // e.g. "HTTP/1.1 206 Partial Content" (without CR LF)
    std::optional<qint64> contentLength;
    bool chunked = false;
    QByteArray contentRange; // value of Content-Range, empty if none
    // The validators of the resource, each as sent (a weak ETag keeps its "W/"), empty if none.
    // A value longer than HttpLimits::kMaxValidatorBytes or holding a control character counts
    // as none: it is compared and stored, so it must stay short and on one line.
    QByteArray etag;
    QByteArray lastModified;
    // Content-Encoding as sent, empty if none: a body in another encoding (a compressing proxy)
    // does not hold the resource's bytes.
    QByteArray contentEncoding;
};
