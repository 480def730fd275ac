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
};
