#pragma once

#include "engine/http/HttpRequestError.h"

#include <QtGlobal>

// Where a response is read from: the socket, or canned bytes in the fuzz target.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Blocks until at least one byte is there; returns 0 when the peer closed the stream.
    // Throws HttpRequestError on time-out, abort or a socket error.
    virtual qsizetype readSome(char *buffer, qsizetype capacity) = 0;
};

// The peer reset or broke the connection. A kept connection that fails this way before any
// response byte arrived is opened anew once; after the head it is a broken transfer.
class ConnectionLost : public HttpRequestError {
public:
    explicit ConnectionLost(const QString &message, const QString &cause = {})
        : HttpRequestError(message, Kind::Path, 0, std::nullopt, cause) {}
};
