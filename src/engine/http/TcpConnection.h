#pragma once

#include "common/PosixIo.h"
#include "engine/http/ByteStream.h"

#include <QByteArray>
#include <chrono>

// One TCP connection with time limits; every wait also watches the client's abort event.
class TcpConnection : public ByteStream {
public:
    struct Limits {
        std::chrono::milliseconds connect;
        std::chrono::milliseconds idle;
    };

    // Resolves and connects; throws AppError with a German message on failure.
    TcpConnection(const QByteArray &host, quint16 port, Limits limits, int abortFd);

    const QByteArray &host() const { return m_host; }
    quint16 port() const { return m_port; }

    // True when the idle connection has no pending input: a closed or reset kept connection
    // shows up as readable here.
    bool looksUsable() const;

    // Throws ConnectionLost on reset or broken pipe, AppError otherwise.
    void sendAll(const QByteArray &bytes);
    qsizetype readSome(char *buffer, qsizetype capacity) override;

private:
    // Waits for the socket to become ready for `events`; throws on time-out and abort.
    void wait(short events, std::chrono::milliseconds limit, const QString &timeoutMessage);
    QString peerName() const;

    QByteArray m_host;
    quint16 m_port;
    Limits m_limits;
    int m_abortFd;
    UniqueFd m_fd;
};

// The message of a request stopped by HttpClient::abort().
QString abortedMessage();
