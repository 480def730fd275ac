/*
 * Connects a non-blocking TCP socket and moves bytes over it, turning each would-block result into
 * a wait that ends at a deadline or an abort. The constructor either leaves a connected socket or
 * throws. For each request startHead() comes first, because sendAll() and the reading of the head
 * both wait against the deadline it sets. startBody() then switches readSome() to the stall
 * window. The flag m_inBody, set by these two calls, decides which deadline a read waits for and
 * which error a timeout raises.
 */
#include "engine/http/TcpConnection.h"

#include "engine/http/FdWait.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/HttpRequestError.h"
#include "engine/http/NetErrorText.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>

namespace {

using Kind = HttpRequestError::Kind;

// At most three significant digits: 1500 ms gives "1.5", 30000 ms gives "30".
QString secondsText(std::chrono::milliseconds limit) {
    return QString::number(std::chrono::duration<double>(limit).count(), 'g', 3);
}

} // namespace

TcpConnection::TcpConnection(const QByteArray &host, quint16 port, const HostResolver &resolver,
                             Limits limits, WaitWatch watch)
    : m_host(host), m_port(port), m_limits(limits), m_watch(std::move(watch)),
      m_bodyWindow(limits.bodyWindow, HttpLimits::kBodyWindowMinBytes) {
    // Taken before the lookup, so a slow name lookup leaves less time for connecting.
    const Clock::time_point deadline = Clock::now() + m_limits.connect;
    const std::vector<ResolvedAddress> addresses =
        lookUpHost(resolver, host, port, deadline, m_watch);

    // The addresses share what is left of the connect time: each gets an equal part of the
    // rest, so a refused address passes its time on and a silent one cannot use up all of it.
    int lastError = ECONNREFUSED;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const auto now = Clock::now();
        // With 9 s left and three addresses the first gets 3 s; if it is refused at once, the
        // second gets about 4.5 s, and the last gets whatever remains.
        const auto attemptDeadline = now + (deadline - now) / qint64(addresses.size() - i);
        lastError = tryConnect(addresses[i], attemptDeadline);
        if (lastError == 0)
            return;
    }
    // Only the error of the last address tried is reported; an empty address list ends here with
    // the initial ECONNREFUSED.
    if (lastError == ETIMEDOUT)
        throw HttpRequestError(
            QStringLiteral("Zeitüberschreitung beim Verbinden mit %1").arg(peerName()), Kind::Path,
            0, std::nullopt, netErrorText(ETIMEDOUT));
    throw HttpRequestError(QStringLiteral("Verbindung zu %1 fehlgeschlagen: %2")
                               .arg(peerName(), netErrorText(lastError)),
                           Kind::Path, 0, std::nullopt, netErrorText(lastError));
}

int TcpConnection::tryConnect(const ResolvedAddress &address, Clock::time_point deadline) {
    const auto *target = reinterpret_cast<const sockaddr *>(&address.address);
    UniqueFd fd(::socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid())
        return errno;
    // Stored before connecting because wait() polls m_fd. Each error return below resets it, so a
    // failed attempt leaves no socket behind.
    m_fd = std::move(fd);
    if (::connect(m_fd.get(), target, address.length) == 0)
        return 0;
    if (errno != EINPROGRESS) {
        // Saved first, since closing the descriptor may change errno.
        const int err = errno;
        m_fd.reset();
        return err;
    }
    if (!wait(POLLOUT, deadline)) {
        m_fd.reset();
        return ETIMEDOUT;
    }
    // Writability only says that the attempt has ended, not that it succeeded; SO_ERROR holds its
    // result, 0 meaning connected.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0)
        m_fd.reset();
    return err;
}

QString TcpConnection::peerName() const {
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(m_host)).arg(m_port);
}

bool TcpConnection::wait(short events, Clock::time_point deadline) {
    switch (waitForFd(m_fd.get(), events, m_watch, deadline)) {
    case FdWaitResult::Ready:
        return true;
    case FdWaitResult::TimedOut:
        return false;
    case FdWaitResult::Aborted:
        throw HttpRequestError(abortedMessage(), Kind::Aborted);
    case FdWaitResult::Failed:
        break;
    }
    throw HttpRequestError(
        QStringLiteral("Fehler beim Warten auf %1: %2").arg(peerName(), netErrorText(errno)),
        Kind::Path);
}

void TcpConnection::throwTimeout() const {
    // A body that stops delivering is a broken body, whatever the path: counted against its
    // part, a server that always stalls after a little is given up instead of asked for ever.
    if (m_inBody)
        throw HttpRequestError(
            QStringLiteral("Zeitüberschreitung: %1 hat in %2 Sekunden weniger als %3 KiB gesendet")
                .arg(peerName(), secondsText(m_limits.bodyWindow))
                .arg(HttpLimits::kBodyWindowMinBytes / 1024),
            Kind::Transfer, 0, std::nullopt, netErrorText(ETIMEDOUT));
    throw HttpRequestError(QStringLiteral("Zeitüberschreitung: %1 hat innerhalb von %2 Sekunden "
                                          "keinen vollständigen Antwortkopf gesendet")
                               .arg(peerName(), secondsText(m_limits.head)),
                           Kind::Path, 0, std::nullopt, netErrorText(ETIMEDOUT));
}

bool TcpConnection::looksUsable() const {
    pollfd p{m_fd.get(), POLLIN, 0};
    for (;;) {
        // A timeout of 0 makes this a check that never blocks.
        const int ready = ::poll(&p, 1, 0);
        // Only an interrupted poll is repeated. Another error gives -1 and counts as unusable,
        // just like waiting bytes, which could not belong to a request not yet sent.
        if (ready >= 0 || errno != EINTR)
            return ready == 0;
    }
}

void TcpConnection::startHead() {
    // On a kept connection the previous body left this set; without the reset, waiting for the
    // next head would go by the old body window.
    m_inBody = false;
    m_headDeadline = Clock::now() + m_limits.head;
}

void TcpConnection::startBody() {
    m_inBody = true;
    m_bodyWindow.start(Clock::now());
}

void TcpConnection::sendAll(const QByteArray &bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a write to a closed connection return EPIPE, handled below, instead
        // of raising SIGPIPE, which by default ends the process.
        const ssize_t n =
            ::send(m_fd.get(), bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Progress does not renew this deadline: whatever time sending takes is missing later
            // for reading the head.
            if (!wait(POLLOUT, m_headDeadline))
                throw HttpRequestError(
                    QStringLiteral("Zeitüberschreitung beim Senden an %1").arg(peerName()),
                    Kind::Path, 0, std::nullopt, netErrorText(ETIMEDOUT));
            continue;
        }
        const int err = errno;
        const QString message =
            QStringLiteral("Senden an %1 fehlgeschlagen: %2").arg(peerName(), netErrorText(err));
        if (err == EPIPE || err == ECONNRESET)
            throw ConnectionLost(message, netErrorText(err));
        throw HttpRequestError(message, Kind::Path, 0, std::nullopt, netErrorText(err));
    }
}

qsizetype TcpConnection::readSome(char *buffer, qsizetype capacity) {
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, capacity, 0);
        // 0 is the end of the stream and goes to the caller as such; the window ignores it, so it
        // does not count as an arrival.
        if (n >= 0) {
            if (m_inBody)
                m_bodyWindow.record(Clock::now(), n);
            return n;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            // The time limit is looked at only when the socket is empty. The body deadline is
            // asked for anew on each wait because arrivals move it, while the head deadline stays
            // fixed, so a head that trickles in gains no time.
            if (!wait(POLLIN, m_inBody ? m_bodyWindow.deadline() : m_headDeadline))
                throwTimeout();
            continue;
        }
        const QString message = QStringLiteral("Empfangen von %1 fehlgeschlagen: %2")
                                    .arg(peerName(), netErrorText(err));
        if (err == ECONNRESET || err == EPIPE)
            throw ConnectionLost(message, netErrorText(err));
        throw HttpRequestError(message, Kind::Path, 0, std::nullopt, netErrorText(err));
    }
}
