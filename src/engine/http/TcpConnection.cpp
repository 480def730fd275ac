#include "engine/http/TcpConnection.h"

#include "engine/http/NetErrorText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo *info) const { freeaddrinfo(info); }
};

int pollRetrying(pollfd *fds, nfds_t count, int timeoutMs) {
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

int toPollTimeout(std::chrono::milliseconds limit) {
    return static_cast<int>(std::clamp<qint64>(limit.count(), 0, 24 * 3600 * 1000));
}

} // namespace

QString abortedMessage() {
    return QStringLiteral("Die Übertragung wurde abgebrochen");
}

TcpConnection::TcpConnection(const QByteArray &host, quint16 port, Limits limits, int abortFd)
    : m_host(host), m_port(port), m_limits(limits), m_abortFd(abortFd) {
    // getaddrinfo cannot be woken by the abort event; for loopback and literal addresses it
    // returns at once.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    QByteArray name = host;
    if (name.startsWith('[') && name.endsWith(']'))
        name = name.mid(1, name.size() - 2);
    addrinfo *found = nullptr;
    const int rc =
        ::getaddrinfo(name.constData(), QByteArray::number(port).constData(), &hints, &found);
    if (rc != 0)
        throw AppError(
            QStringLiteral("Der Server \"%1\" wurde nicht gefunden").arg(QString::fromUtf8(host)));
    const std::unique_ptr<addrinfo, AddrInfoDeleter> list(found);

    int lastError = ECONNREFUSED;
    for (const addrinfo *a = list.get(); a; a = a->ai_next) {
        UniqueFd fd(
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
        if (!fd.valid()) {
            lastError = errno;
            continue;
        }
        m_fd = std::move(fd);
        if (::connect(m_fd.get(), a->ai_addr, a->ai_addrlen) == 0)
            return;
        if (errno != EINPROGRESS) {
            lastError = errno;
            m_fd.reset();
            continue;
        }
        wait(POLLOUT, m_limits.connect,
             QStringLiteral("Zeitüberschreitung beim Verbinden mit %1").arg(peerName()));
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(m_fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0)
            return;
        lastError = err;
        m_fd.reset();
    }
    throw AppError(QStringLiteral("Verbindung zu %1 fehlgeschlagen: %2")
                       .arg(peerName(), netErrorText(lastError)));
}

QString TcpConnection::peerName() const {
    return QStringLiteral("%1:%2").arg(QString::fromUtf8(m_host)).arg(m_port);
}

void TcpConnection::wait(short events, std::chrono::milliseconds limit,
                         const QString &timeoutMessage) {
    pollfd fds[2] = {{m_fd.get(), events, 0}, {m_abortFd, POLLIN, 0}};
    const int ready = pollRetrying(fds, 2, toPollTimeout(limit));
    if (ready < 0)
        throw AppError(
            QStringLiteral("Fehler beim Warten auf %1: %2").arg(peerName(), netErrorText(errno)));
    if (fds[1].revents != 0)
        throw AppError(abortedMessage());
    if (ready == 0)
        throw AppError(timeoutMessage);
}

bool TcpConnection::looksUsable() const {
    pollfd p{m_fd.get(), POLLIN, 0};
    return pollRetrying(&p, 1, 0) == 0;
}

void TcpConnection::sendAll(const QByteArray &bytes) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(m_fd.get(), bytes.constData() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            wait(POLLOUT, m_limits.idle,
                 QStringLiteral("Zeitüberschreitung beim Senden an %1").arg(peerName()));
            continue;
        }
        const int err = errno;
        const QString message =
            QStringLiteral("Senden an %1 fehlgeschlagen: %2").arg(peerName(), netErrorText(err));
        if (err == EPIPE || err == ECONNRESET)
            throw ConnectionLost(message);
        throw AppError(message);
    }
}

qsizetype TcpConnection::readSome(char *buffer, qsizetype capacity) {
    for (;;) {
        const ssize_t n = ::recv(m_fd.get(), buffer, capacity, 0);
        if (n >= 0)
            return n;
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == EAGAIN || err == EWOULDBLOCK) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::duration<double>>(m_limits.idle).count();
            wait(POLLIN, m_limits.idle,
                 QStringLiteral("Zeitüberschreitung: %1 hat %2 Sekunden lang keine Daten gesendet")
                     .arg(peerName())
                     .arg(seconds, 0, 'g', 3));
            continue;
        }
        const QString message = QStringLiteral("Empfangen von %1 fehlgeschlagen: %2")
                                    .arg(peerName(), netErrorText(err));
        if (err == ECONNRESET || err == EPIPE)
            throw ConnectionLost(message);
        throw AppError(message);
    }
}
