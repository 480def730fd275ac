#pragma once

#include "common/AppError.h"

#include <QtGlobal>

// Where a response is read from: the socket, or canned bytes in the fuzz target.
class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Blocks until at least one byte is there; returns 0 when the peer closed the stream.
    // Throws AppError on time-out, abort or a socket error.
    virtual qsizetype readSome(char *buffer, qsizetype capacity) = 0;
};

// The peer reset or broke the connection. A kept connection that fails this way before any
// response byte arrived is opened anew once.
class ConnectionLost : public AppError {
public:
    using AppError::AppError;
};
