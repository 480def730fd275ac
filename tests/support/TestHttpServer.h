#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One request as the test server received it.
struct RecordedRequest {
    QByteArray raw; // the bytes of request line and headers, up to and with the empty line
    QByteArray method;
    QByteArray target;
    QList<QPair<QByteArray, QByteArray>> headers; // in the order received
    int connection = 0;                           // 1-based number of the connection it arrived on
    int number = 0; // 1-based number of the request over the server's life
    std::chrono::steady_clock::time_point arrived;

    // Value of the first header of that name (case-insensitive); nullopt when absent.
    std::optional<QByteArray> header(const QByteArray &name) const;
};

struct ResourceOptions {
    bool honourRanges = true;     // false: a Range is ignored, 200 with the whole body
    bool chunked = false;         // Transfer-Encoding: chunked
    bool noContentLength = false; // no length; the body ends when the server closes
    // The size is told to nobody: a whole answer comes chunked, a part's Content-Range says
    // "bytes a-b/*" and a range past the end "bytes */*".
    bool untoldSize = false;
    QList<QPair<QByteArray, QByteArray>> extraHeaders; // e.g. {"Set-Cookie", "a=1"}

    // Which validators a version of a resource is served with.
    enum class Validators { None, ETag, LastModified, Both };
    // Options for version `version` (from 1) of a resource: the ETag "\"v<version>\"" and a
    // Last-Modified of <version> days after 1 Jan 2024, 10:00:00 GMT, as `which` says.
    static ResourceOptions versioned(int version, Validators which = Validators::Both);
    static QByteArray etagOf(int version);
    static QByteArray lastModifiedOf(int version);
};

// A loopback HTTP/1.1 server for tests on a free 127.0.0.1 port, with keep-alive, byte ranges,
// Basic authentication, scripted raw replies, injected faults, throttling and a proxy mode.
// Every connection has a thread of its own; the destructor stops them all promptly.
class TestHttpServer {
public:
    enum class Mode {
        Origin,
        // Accepts absolute-URI requests, records them, and forwards each over a new connection
        // to the origin named in the URI (loopback only), relaying the response back.
        Proxy,
    };
    enum class Fault {
        None,
        CloseMidBody,        // headers and about half of the body, then close
        Silence,             // read the request, then send nothing until the server stops
        Status503,           // "503 Service Unavailable" with an empty body, connection kept
        Status503RetryAfter, // the same with "Retry-After: 120"
        ResetBeforeResponse, // read the request, then reset the connection
        EndlessChunked,      // 200, chunked, chunks without end until the client goes
        HugeContentLength,   // 200 announcing 10^15 bytes, then bytes until the client goes
        ShortRange,          // 206 for only the first half of the asked range, framed correctly
        TrickledHead,        // the normal response, its head one byte per trickle interval
        TrickledBody,        // the normal response, its body one byte per trickle interval
        CookieFlood,         // the normal response with 60 new cookies of 1 KB each
        // A range request: 206 with the Content-Range of the asked range (the resource's size as
        // the total), no length, and then the resource's bytes from the range's start and filler
        // after them, without end until the client goes. Other requests are answered normally.
        EndlessRange,
    };
    using Handler = std::function<std::optional<QByteArray>(const RecordedRequest &)>;
    using FaultPicker = std::function<Fault(const RecordedRequest &, int requestNumber)>;
    using RequestHook = std::function<void(const RecordedRequest &)>;
    using RequestPredicate = std::function<bool(const RecordedRequest &)>;
    // The body bytes of normal replies sent so far over the server's life.
    using BodyHook = std::function<void(qint64 bodyBytesSent)>;

    // Port 0: a free one. A given port lets a test bring up a peer where nothing listened before.
    explicit TestHttpServer(Mode mode = Mode::Origin, quint16 port = 0);
    static std::unique_ptr<TestHttpServer> proxy(quint16 port = 0);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer &) = delete;
    TestHttpServer &operator=(const TestHttpServer &) = delete;

    quint16 port() const;
    // "http://127.0.0.1:<port><path>"
    QString url(const QByteArray &path) const;

    // Looked up by the request target, then by the target without its query. Adding a resource
    // at a path that has one replaces it, also while requests are served: each answer is made
    // from the version that was there when its request arrived.
    void addResource(const QByteArray &path, const QByteArray &body, ResourceOptions options = {});
    // Requests without these credentials get 401.
    void setBasicAuth(const QByteArray &user, const QByteArray &password);
    // Raw response bytes instead of the normal handling (nullopt: normal handling). After a
    // raw reply the connection is closed unless the reply has a Content-Length or is chunked,
    // and has no "Connection: close".
    void setHandler(Handler handler);
    void setFaults(FaultPicker picker);
    // Reproducible random faults for soak tests; used when no picker is set.
    void setRandomFaults(quint32 seed, int closeMidBodyPercent, int status503Percent);
    int faultCount() const;
    // Bytes per second per connection for response bodies (in proxy mode: for what is relayed);
    // 0: as fast as possible. Takes effect for the responses that begin after the call.
    void setThrottle(qint64 bytesPerSecond);
    // The pause between two bytes of a trickled head or body (default 20 ms).
    void setTrickleInterval(std::chrono::milliseconds interval);
    // false: every response says "Connection: close" and the connection is closed after it.
    void setKeepAlive(bool on);
    // Closes, without notice, every open connection once it waits for its next request, as
    // servers do with idle kept connections.
    void closeIdleConnections();

    std::vector<RecordedRequest> requests() const;
    int connectionCount() const;

    // Called for every request as soon as it is recorded and before it is answered, on the
    // thread of its connection and outside the server's lock: it may change the server, and a
    // resource it swaps is already the one this request is answered from. An empty hook removes
    // it.
    void setRequestHook(RequestHook hook);
    // Called on the thread of a connection after each piece (at most 64 KiB) of a normal reply's
    // body has gone out, outside the server's lock: a test can act at a moment within a body,
    // not only at a request. Bodies then go out in such pieces; a throttled one goes out whole.
    // An empty hook removes it.
    void setBodyHook(BodyHook hook);
    // Waits until a request from the `from`-th on (0-based, in the order of requests()) that
    // matches `predicate` has arrived, one received earlier included; returns it, or nullopt
    // when none came within `timeout`.
    std::optional<RecordedRequest> waitForRequest(const RequestPredicate &predicate,
                                                  std::chrono::milliseconds timeout,
                                                  std::size_t from = 0) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};
