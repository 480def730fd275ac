#pragma once

#include "engine/http/HttpLimits.h"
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
    std::chrono::milliseconds connect{HttpLimits::kConnectTimeout};
    std::chrono::milliseconds idle{HttpLimits::kIdleTimeout};
};

// The HTTP client of one slot (or of the size probe): sends GET requests in the program's
// exact request form, keeps one connection and its cookies between requests, and reports the
// start and progress of each successful body on the calling thread.
class HttpClient {
public:
    using TimeLimits = HttpTimeLimits;

    explicit HttpClient(TimeLimits limits = {});
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Settings; set only while no get() runs.
    void setUsername(const QString &user);
    void setPassword(const QString &password);
    void setBasicAuthentication(bool on);
    void setUserAgent(const QString &agent);
    void setRange(const QString &range);          // "10000000-14999999"; empty: no Range header
    void setProxy(const QString &host, int port); // empty host: direct connection

    // Events, all raised on the thread that called get():
    // successful (2xx) responses only, before the body; may throw AppError: the request then
    // fails with it and the connection is dropped.
    std::function<void(const HttpResponseHead &)> onResponseHead;
    // Content-Length, 0 when none (chunked, read-to-close); not raised for a body of length 0.
    std::function<void(qint64 announced)> onWorkBegin;
    // After every block of at most 32,768 bytes handed to the sink.
    std::function<void(qint64 receivedSoFar)> onWork;
    // May throw AppError (disk full): the request fails with it.
    using BodySink = std::function<void(const char *data, qsizetype size)>;

    // GET of an absolute http URL; blocks the calling thread; throws AppError (German message)
    // on failure.
    void get(const QString &url, const BodySink &sink);
    // From inside onResponseHead/onWorkBegin/onWork: abandon the transfer; the connection is
    // closed and get() returns normally.
    void disconnect();
    // From any thread: a running get() (and any later one) fails promptly. Used at shut-down.
    void abort();

private:
    QByteArray requestFor(const HttpUrl &url) const;
    // Opens a connection to the host, or keeps the open one; returns true when it was kept.
    bool connectTo(const QByteArray &host, quint16 port);
    void closeConnection();
    void throwIfAborted() const;
    void receiveBody(const BodySink &sink);
    void discardErrorBody();

    TimeLimits m_limits;
    QString m_user;
    QString m_password;
    bool m_basicAuth = false;
    QByteArray m_userAgent;
    QByteArray m_range;
    QByteArray m_proxyHost;
    int m_proxyPort = 0;

    std::unique_ptr<ClientCookieJar> m_cookies;
    std::unique_ptr<ResponseReader> m_reader;
    std::unique_ptr<TcpConnection> m_connection;
    std::unique_ptr<WakeupEvent> m_abortEvent;
    std::atomic<bool> m_aborted{false};
    bool m_disconnectRequested = false;
};
