/*
 * Runs one blocking GET at a time over a connection kept between requests. get() builds the
 * request bytes, lets exchange() connect, send and read the head, then either throws a failure
 * made from the status or streams the body to the sink. Callbacks stop a transfer through a plain
 * flag, other threads through atomic flags and an event that wakes the network waits. Once an
 * exchange has begun, the connection is closed unless the reader reports it reusable at the end.
 */
#include "engine/http/HttpClient.h"

#include "engine/http/ClientCookieJar.h"
#include "engine/http/HttpUrl.h"
#include "engine/http/NetErrorText.h"
#include "engine/http/RequestBuilder.h"
#include "engine/http/ResponseReader.h"
#include "engine/http/StatusFailure.h"
#include "engine/http/TcpConnection.h"
#include "engine/http/WakeupEvent.h"

#include <QUrl>
#include <algorithm>

namespace {

using Kind = HttpRequestError::Kind;

// Cookies are matched against the URL's own host, also when the request goes through a proxy.
QUrl cookieUrl(const HttpUrl &url) {
    return QUrl(QString::fromUtf8("http://" + url.hostHeader() + url.target), QUrl::TolerantMode);
}

} // namespace

HttpClient::HttpClient(TimeLimits limits, HostResolver resolver)
    : m_limits(limits), m_resolver(resolver ? std::move(resolver) : HostResolver(systemResolve)),
      m_cookies(new ClientCookieJar), m_reader(new ResponseReader), m_abortEvent(new WakeupEvent) {}

// Defined here because the unique_ptr members need the complete types, which the header only
// declares.
HttpClient::~HttpClient() = default;

void HttpClient::setUsername(const QString &user) {
    m_user = user;
}
void HttpClient::setPassword(const QString &password) {
    m_password = password;
}
void HttpClient::setBasicAuthentication(bool on) {
    m_basicAuth = on;
}

void HttpClient::setProxy(const QString &host, int port) {
    m_proxyHost = host.toUtf8();
    m_proxyPort = port;
}

// Only leaves a flag for get(), which returns at its next check while the guard there is still
// armed and so closes the connection.
void HttpClient::disconnect() {
    m_disconnectRequested = true;
}

void HttpClient::abort() {
    // The flag is set before the signal, so that a wait woken by the event already finds it.
    m_aborted.store(true);
    m_abortEvent->signal();
}

void HttpClient::cancel() {
    m_cancelled.store(true);
    m_abortEvent->signal();
}

void HttpClient::throwIfAborted() const {
    if (m_aborted.load() || m_cancelled.load())
        throw HttpRequestError(abortedMessage(), Kind::Aborted);
}

QByteArray HttpClient::requestBytes(const HttpUrl &url, const HttpRequest &request) const {
    RequestOptions options;
    options.viaProxy = !m_proxyHost.isEmpty();
    options.userAgent = request.userAgent;
    options.range = request.range.toUtf8();
    if (m_basicAuth && !m_user.isEmpty())
        options.authorization = basicAuthorization(m_user, m_password);
    options.cookie = m_cookies->cookieHeader(cookieUrl(url));
    return buildGetRequest(url, options);
}

bool HttpClient::connectTo(const QByteArray &host, quint16 port) {
    if (m_connection && m_connection->host() == host && m_connection->port() == port &&
        m_connection->looksUsable())
        return true;
    closeConnection();
    // The connection gets its own copy of whileWaiting: a callback assigned later reaches only
    // connections opened after that.
    m_connection = std::make_unique<TcpConnection>(
        host, port, m_resolver,
        TcpConnection::Limits{m_limits.connect, m_limits.head, m_limits.bodyWindow},
        WaitWatch{m_abortEvent->fd(), whileWaiting});
    return false;
}

void HttpClient::closeConnection() {
    m_connection.reset();
}

void HttpClient::exchange(const QByteArray &host, quint16 port, const QByteArray &request) {
    // A kept connection may have been closed by the server while it was idle; then the
    // request is sent once more over a new one.
    for (int attempt = 0;; ++attempt) {
        const bool kept = connectTo(host, port);
        // Clears what the previous response or a failed first attempt left in the reader.
        m_reader->reset();
        m_connection->startHead();
        try {
            m_connection->sendAll(request);
        } catch (const ConnectionLost &) {
            // Only a kept connection earns a second try. After closeConnection() the next
            // connectTo() returns false, so the loop ends after two rounds at most.
            if (kept && attempt == 0) {
                closeConnection();
                continue;
            }
            throw;
        }
        if (m_reader->readHead(*m_connection) == ResponseReader::HeadResult::Complete)
            return;
        closeConnection();
        if (!kept || attempt > 0)
            throw HttpRequestError(
                QStringLiteral("Der Server %1:%2 hat die Verbindung ohne Antwort geschlossen")
                    .arg(QString::fromUtf8(host))
                    .arg(port),
                Kind::Path);
    }
}

void HttpClient::get(const HttpRequest &request, const BodySink &sink) {
    // A cancel() meant the request before; an abort() holds for good.
    if (!m_aborted.load()) {
        // An abort() arriving after the check above may have its signal cleared here, but its flag
        // stays and throwIfAborted() below still sees it.
        m_cancelled.store(false);
        m_abortEvent->clear();
    }
    throwIfAborted();
    m_disconnectRequested = false;
    const HttpUrl url = parseHttpUrl(request.url);
    const bool viaProxy = !m_proxyHost.isEmpty();
    QByteArray host = url.host;
    quint16 port = url.port;
    if (viaProxy) {
        // Checked before the cast, which would wrap silently: 70000 would become port 4464.
        if (m_proxyPort < 1 || m_proxyPort > 65535)
            throw HttpRequestError(QStringLiteral("Ungültiger Proxy-Port %1").arg(m_proxyPort),
                                   Kind::Path);
        host = m_proxyHost;
        port = static_cast<quint16>(m_proxyPort);
    }

    // Whatever ends this request early leaves the connection in an unknown state.
    struct DropOnFailure {
        HttpClient &client;
        bool armed = true;
        ~DropOnFailure() {
            if (armed)
                client.closeConnection();
        }
    } drop{*this};

    exchange(host, port, requestBytes(url, request));

    const ResponseReader::Head &head = m_reader->head();
    // A 206 counts as success (206 / 100 == 2), a 302 does not, and neither does a 2xx that
    // carries a Location.
    const bool success = head.head.status / 100 == 2 && !head.hasLocation;
    if (!success) {
        HttpRequestError failure =
            statusFailure(head.head.status, head.head.statusLine, head.retryAfter, viaProxy);
        failure.setContentRange(head.head.contentRange);
        discardErrorBody();
        // An error answer whose body was read to its end may still leave the connection open for
        // the next request.
        drop.armed = !m_reader->connectionReusable();
        throw failure;
    }
    // Stored before checkHead runs, so the cookies stay even if the check throws or disconnects;
    // those of a failed answer were never taken.
    if (!head.setCookies.isEmpty())
        m_cookies->store(head.setCookies, cookieUrl(url));

    std::optional<qint64> bodyLimit = request.maxBodyBytes;
    // The check can only tighten the limit: with 1000 from the request, 400 gives 400 and 5000
    // gives 1000; -5 gives 0. Without a limit from the request its own number counts, and nullopt
    // changes nothing.
    if (request.checkHead) {
        // A negative limit from a check means no byte at all, never "any number".
        if (const auto decided = request.checkHead(head.head))
            bodyLimit = std::max<qint64>(0, std::min(*decided, bodyLimit.value_or(*decided)));
    }
    if (m_disconnectRequested)
        return;
    // Must come before isDone(), since the limit can leave nothing to read; then neither
    // onWorkBegin nor the sink is called.
    m_reader->limitBody(bodyLimit);
    if (!m_reader->isDone()) {
        if (onWorkBegin)
            onWorkBegin(head.head.contentLength.value_or(0));
        if (m_disconnectRequested)
            return;
        receiveBody(sink);
        if (m_disconnectRequested)
            return;
    }
    drop.armed = !m_reader->connectionReusable();
}

void HttpClient::receiveBody(const BodySink &sink) {
    qint64 received = 0;
    m_connection->startBody();
    // Bytes count as received only after the sink took them, so a sink that throws is never
    // reported as progress. Returning false ends the reading, and get() then sees the same flag.
    m_reader->readBody(*m_connection, [&](const char *data, qsizetype size) {
        // A fast transfer never waits on the socket, so the abort flag is looked at here.
        throwIfAborted();
        if (sink)
            sink(data, size);
        received += size;
        if (onWork)
            onWork(received);
        return !m_disconnectRequested;
    });
}

void HttpClient::discardErrorBody() {
    if (m_reader->isDone())
        return;
    qint64 dropped = 0;
    try {
        m_connection->startBody();
        m_reader->readBody(*m_connection, [&](const char *, qsizetype size) {
            throwIfAborted();
            dropped += size;
            // A short error body is drained so that the connection can be reused; past this size
            // reading on costs more than it is worth, and the reading stops.
            return dropped <= HttpLimits::kMaxDiscardedBody;
        });
    } catch (const HttpRequestError &e) {
        // The status line is the message that counts; the connection goes anyway. Only a
        // closing program is not kept waiting for that message.
        if (e.kind() == Kind::Aborted)
            throw;
    }
}
