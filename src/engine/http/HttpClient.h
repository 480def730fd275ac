#pragma once

#include "engine/http/HostLookup.h"
#include "engine/http/HttpLimits.h"
#include "engine/http/HttpRequest.h"
#include "engine/http/HttpRequestError.h"
#include "engine/http/HttpResponseHead.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class ClientCookieJar;
class ResponseReader;
class TcpConnection;
class WakeupEvent;
struct HttpUrl;

// Time limits of one client; tests pass short ones.
struct HttpTimeLimits {
    // Name lookup and connect, all addresses of the host together.
    std::chrono::milliseconds connect{HttpLimits::kConnectTimeout};
    // From sending a request to the end of its response head, however the head trickles in.
    std::chrono::milliseconds head{HttpLimits::kHeadTimeout};
    // Every window of this length must bring HttpLimits::kBodyWindowMinBytes of the body.
    std::chrono::milliseconds bodyWindow{HttpLimits::kBodyWindow};
};

// The HTTP client of one slot (or of the size probe): sends GET requests in the program's
// exact request form, keeps one connection and its cookies between requests, and reports the
// start and progress of each successful body on the calling thread. It keeps only what lives
// across requests; what a request asks for travels with it (HttpRequest).
class HttpClient {
public:
    using TimeLimits = HttpTimeLimits;

    // `resolver` turns host names into addresses; none: the system's (getaddrinfo).
    explicit HttpClient(TimeLimits limits = {}, HostResolver resolver = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Settings; set only while no get() runs.
    void setUsername(const QString &user);
    void setPassword(const QString &password);
    void setBasicAuthentication(bool on);
    void setProxy(const QString &host, int port); // empty host: direct connection

    // Events of every successful body, set once and raised on the thread that called get():
    // Content-Length, 0 when none (chunked, read-to-close); not raised for a body of length 0.
    std::function<void(qint64 announced)> onWorkBegin;
    // After every block of at most 32,768 bytes handed to the sink.
    std::function<void(qint64 receivedSoFar)> onWork;
    // While get() waits for the network: called at every wait and about every 50 ms while it
    // lasts, on the calling thread; it may call abort(). The size probe, which holds the
    // window, lets a request to close the window through with it.
    std::function<void()> whileWaiting;
    // May throw AppError (disk full): the request fails with it.
    using BodySink = std::function<void(const char *data, qsizetype size)>;

    // GET of an absolute http URL; blocks the calling thread. Throws HttpRequestError (German
    // message) on failure, a plain AppError for a URL that is not an absolute http URL, and
    // whatever the request's checkHead or the sink throw, unchanged.
    void get(const HttpRequest &request, const BodySink &sink);
    // From inside checkHead/onWorkBegin/onWork: abandon the transfer; the connection is
    // closed and get() returns normally.
    void disconnect();
    // From any thread: a running get() (and any later one) fails promptly. Used at shut-down.
    void abort();
    // From any thread: the get() under way, if any, fails promptly as after abort(); the next
    // one runs as usual. A stop gives up a look with it without losing the slot's client.
    void cancel();

private:
    QByteArray requestBytes(const HttpUrl &url, const HttpRequest &request) const;
    // Opens a connection to the host, or keeps the open one; returns true when it was kept.
    bool connectTo(const QByteArray &host, quint16 port);
    void closeConnection();
    void throwIfAborted() const;
    // Sends the request and reads the response head, over a new connection when a kept one
    // turns out to be closed.
    void exchange(const QByteArray &host, quint16 port, const QByteArray &request);
    void receiveBody(const BodySink &sink);
    void discardErrorBody();

    TimeLimits m_limits;
    HostResolver m_resolver;
    QString m_user;
    QString m_password;
    bool m_basicAuth = false;
    QByteArray m_proxyHost;
    int m_proxyPort = 0;

    std::unique_ptr<ClientCookieJar> m_cookies;
    std::unique_ptr<ResponseReader> m_reader;
    std::unique_ptr<TcpConnection> m_connection;
    std::unique_ptr<WakeupEvent> m_abortEvent;
    std::atomic<bool> m_aborted{false};
    std::atomic<bool> m_cancelled{false};
    bool m_disconnectRequested = false;
};
