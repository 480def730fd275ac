// The faults of the test server: broken, slow and hostile ways of answering.
#include "TestHttpServerState.h"

#include <algorithm>

#include <poll.h>
#include <sys/socket.h>

namespace {

using Fault = TestHttpServer::Fault;

// One complete chunk, with the size line "1000" (4096 in hex). The zero-size chunk that would end
// a chunked body is left out, so sending this block over and over gives well-formed framing that
// never finishes.
QByteArray repeatedChunk() {
    const QByteArray data(4096, 'c');
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

// Tells serve() which faults go to serveBareFault() instead of shaping a regular reply. Keep both
// switches in step: a fault listed here but not handled there just closes the connection.
bool isBareFault(Fault fault) {
    switch (fault) {
    case Fault::Silence:
    case Fault::Status503:
    case Fault::Status503RetryAfter:
    case Fault::ResetBeforeResponse:
    case Fault::EndlessChunked:
    case Fault::HugeContentLength:
        return true;
    default:
        return false;
    }
}

// Returns whether the connection may take another request. The two 503 replies carry a complete,
// empty body and so keep it open; the other cases end it.
bool TestHttpServer::State::serveBareFault(Fault fault, int fd) {
    switch (fault) {
    case Fault::ResetBeforeResponse: {
        // Lingering with a zero timeout makes the later close send a reset instead of an orderly
        // end. The close itself happens in the connection's thread after serve() returns.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        return false;
    }
    case Fault::Silence:
        // The stop signal ends this pause early, so the destructor need not wait out the hour when
        // it joins the thread.
        pause(std::chrono::hours(1));
        return false;
    case Fault::Status503:
        return sendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    case Fault::Status503RetryAfter:
        return sendAll(fd, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n"
                           "Content-Length: 0\r\n\r\n");
    case Fault::EndlessChunked:
    case Fault::HugeContentLength: {
        const bool chunked = fault == Fault::EndlessChunked;
        if (!sendAll(fd, chunked ? "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 : "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000000\r\n\r\n"))
            return false;
        // Until the client hangs up (the send then fails) or the server stops.
        const QByteArray block = chunked ? repeatedChunk() : QByteArray(4096, 'h');
        while (sendAll(fd, block)) {
        }
        return false;
    }
    default:
        return false;
    }
}

bool TestHttpServer::State::sendBody(int fd, const QByteArray &body, qint64 rate) {
    BodyHook hook;
    {
        std::lock_guard lock(mutex);
        // The hook is copied so that it runs without the lock and may itself call the server's
        // methods.
        hook = bodyHook;
    }
    // A throttled body keeps its pace in one call; a hook is told at every piece.
    if (!hook || rate > 0)
        return sendAll(fd, body, rate);
    constexpr qsizetype Piece = 64 * 1024;
    // A body of 150000 bytes goes out as 65536, 65536 and 18928 bytes, with one hook call after
    // each.
    for (qsizetype at = 0; at < body.size(); at += Piece) {
        const qsizetype n = std::min(Piece, body.size() - at);
        if (!sendAll(fd, body.constData() + at, n, 0))
            return false;
        qint64 sent = 0;
        {
            std::lock_guard lock(mutex);
            // The count runs on across replies and connections, so the hook gets a server-wide
            // total, not the progress of this body.
            sent = bodyBytesSent += n;
        }
        hook(sent);
    }
    return true;
}

bool TestHttpServer::State::sendReply(int fd, const TestReply &reply, Fault fault) {
    qint64 rate = 0;
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex);
        rate = throttle;
        interval = trickleInterval;
    }
    const auto trickle = [&](const QByteArray &bytes) {
        for (const char byte : bytes) {
            if (!sendAll(fd, &byte, 1, 0) || !pause(interval))
                return false;
        }
        return true;
    };
    switch (fault) {
    case Fault::CloseMidBody:
        // The head still announces the whole body, so the client can tell that the half it got is
        // incomplete.
        sendAll(fd, reply.head);
        sendAll(fd, reply.body.left(reply.body.size() / 2), rate);
        return false;
    case Fault::TrickledHead:
        return trickle(reply.head) && sendAll(fd, reply.body, rate) && !reply.closeAfter;
    case Fault::TrickledBody:
        return sendAll(fd, reply.head) && trickle(reply.body) && !reply.closeAfter;
    default:
        break;
    }
    if (!sendAll(fd, reply.head) || !sendBody(fd, reply.body, rate))
        return false;
    if (reply.endless) {
        // Until the client hangs up (the send then fails) or the server stops.
        const QByteArray filler(4096, 'e');
        while (sendAll(fd, filler, rate)) {
        }
        return false;
    }
    return !reply.closeAfter;
}
