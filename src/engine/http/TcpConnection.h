#pragma once

#include "common/PosixIo.h"
#include "engine/http/ByteStream.h"
#include "engine/http/HostLookup.h"
#include "engine/http/StallWindow.h"

#include <QByteArray>
#include <chrono>

// One TCP connection with time limits; every wait also watches the client's abort event.
// Every failure is an HttpRequestError of kind Path (ConnectionLost for a reset), or Aborted.
class TcpConnection : public ByteStream {
public:
    struct Limits {
        std::chrono::milliseconds connect; // name lookup and every address together
        std::chrono::milliseconds head;    // from the request's send to the end of its head
        std::chrono::milliseconds bodyWindow;
    };

    // Looks the host up and connects to its addresses in turn; the first that answers is used.
    TcpConnection(const QByteArray &host, quint16 port, const HostResolver &resolver, Limits limits,
                  WaitWatch watch);

    const QByteArray &host() const { return m_host; }
    quint16 port() const { return m_port; }

    // True when the idle connection has no pending input: a closed or reset kept connection
    // shows up as readable here.
    bool looksUsable() const;

    // A request is about to be sent: sending it and reading its head share one deadline.
    void startHead();
    // The body begins: from now on every body window must bring its minimum of bytes.
    void startBody();

    void sendAll(const QByteArray &bytes);
    qsizetype readSome(char *buffer, qsizetype capacity) override;

private:
    using Clock = std::chrono::steady_clock;

    // Tries one address until `deadline`; returns 0 when connected, else the error number.
    int tryConnect(const ResolvedAddress &address, Clock::time_point deadline);
    // Waits for the socket; false when the deadline passed. Throws on abort and poll failure.
    bool wait(short events, Clock::time_point deadline);
    [[noreturn]] void throwTimeout() const;
    QString peerName() const;

    QByteArray m_host;
    quint16 m_port;
    Limits m_limits;
    WaitWatch m_watch;
    UniqueFd m_fd;
    bool m_inBody = false;
    Clock::time_point m_headDeadline;
    StallWindow m_bodyWindow;
};
