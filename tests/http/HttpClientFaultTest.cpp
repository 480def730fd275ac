// The client against answers it does not accept and against broken connections: each ends in
// an HttpRequestError of the right kind, and the client works on afterwards.
#include "ClientTestSupport.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Fault = TestHttpServer::Fault;
using Kind = HttpRequestError::Kind;

namespace {

// For replies that may leave the client waiting for more: it gives up soon instead of at the
// default limits.
HttpClient::TimeLimits shortLimits() {
    return {2000ms, 500ms, 500ms};
}

// Answers /ok with a good response and every other target with `reply`, so a test can show
// that the client still works after a bad answer.
void answerOkOr(TestHttpServer &server, const QByteArray &reply) {
    // The handler keeps its own copy of the reply, because it runs after this function has
    // returned and callers pass temporaries.
    server.setHandler([reply](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/ok")
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return reply;
    });
}

// One answer the client must turn into an error, with what that error must report. The expected
// message is not a field, since the test takes it from the first line of the reply.
struct StatusCase {
    const char *name;
    QByteArray reply;
    Kind kind;
    int status;
    // In seconds. Empty means the error must carry no delay, even if the reply has a Retry-After
    // header.
    std::optional<int> retryAfter;
};

// Failures name the case, not its bytes.
inline void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class HttpClientStatus : public ::testing::TestWithParam<StatusCase> {};

// Runs one bad answer and then a good one through the same client and recorder. The recorder must
// still be empty after the first request, both because a failed answer may not reach the callbacks
// and because the final body check expects exactly "ok".
TEST_P(HttpClientStatus, FailsWithStatusLineWithoutReports) {
    const StatusCase &c = GetParam();
    TestHttpServer server;
    answerOkOr(server, c.reply);
    HttpClient client;
    Recorder r;
    r.attach(client);
    const auto error = requestErrorOf([&] { client.get(r.request(server.url("/x")), r.sink()); });
    ASSERT_TRUE(error.has_value());
    // Cuts the reply at its first CR, so the 404 case expects "HTTP/1.1 404 Not Found".
    EXPECT_EQ(error->message(), QString::fromLatin1(c.reply.left(c.reply.indexOf('\r'))));
    EXPECT_STREQ(kindName(error->kind()), kindName(c.kind));
    EXPECT_EQ(error->status(), c.status);
    EXPECT_EQ(error->retryAfterSeconds(), c.retryAfter);
    EXPECT_EQ(r.heads, 0);
    EXPECT_TRUE(r.begins.empty());
    EXPECT_TRUE(r.works.empty());
    EXPECT_TRUE(r.body.isEmpty());
    // The error body was read and dropped: the connection carries the next request.
    client.get(requestFor(server.url("/ok")), r.sink());
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(server.connectionCount(), 1);
}

// 429, 502, 503 and 504 count as Path failures, the other statuses here as Status, including a
// 201, although it is a success code. A delay is reported for 503 and 429 but not for the 404 that
// also sends one. A date in the past becomes 0 seconds, and 99999999999 is cut to 86400, one day.
INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpClientStatus,
    ::testing::Values(
        StatusCase{"NotFoundWithBody",
                   "HTTP/1.1 404 Not Found\r\nRetry-After: 5\r\nContent-Length: 9\r\n\r\nNot Found",
                   Kind::Status, 404, std::nullopt},
        StatusCase{"RedirectNotFollowed",
                   "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\n"
                   "Content-Length: 5\r\n\r\nmoved",
                   Kind::Status, 301, std::nullopt},
        StatusCase{"SuccessWithLocation",
                   "HTTP/1.1 201 Created\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n",
                   Kind::Status, 201, std::nullopt},
        StatusCase{"ChunkedErrorBody",
                   "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nerror\r\n0\r\n\r\n",
                   Kind::Status, 500, std::nullopt},
        StatusCase{"Unsatisfiable",
                   "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n", Kind::Status,
                   416, std::nullopt},
        StatusCase{"ProxyAuthWithoutProxy",
                   "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n",
                   Kind::Status, 407, std::nullopt},
        StatusCase{"BadGateway", "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 3\r\n\r\nbad",
                   Kind::Path, 502, std::nullopt},
        StatusCase{"GatewayTimeout", "HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0\r\n\r\n",
                   Kind::Path, 504, std::nullopt},
        StatusCase{"UnavailableRetryAfter",
                   "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 30\r\n"
                   "Content-Length: 0\r\n\r\n",
                   Kind::Path, 503, 30},
        StatusCase{"UnavailableRetryAfterPastDate",
                   "HTTP/1.1 503 Service Unavailable\r\n"
                   "Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\nContent-Length: 0\r\n\r\n",
                   Kind::Path, 503, 0},
        StatusCase{"TooManyRequestsHugeRetryAfter",
                   "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 99999999999\r\n"
                   "Content-Length: 0\r\n\r\n",
                   Kind::Path, 429, 86400}),
    [](const auto &info) { return std::string(info.param.name); });

// The same 407 that is a Status failure when it comes from the server itself is a Path failure
// when a proxy was set. The proxy answers on its own, so nothing needs to listen on the target's
// port 1.
TEST(HttpClientStatusViaProxy, ProxyAuthenticationIsAPathFailure) {
    auto proxy = TestHttpServer::proxy();
    answerOkOr(*proxy, "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n");
    HttpClient client;
    client.setProxy("127.0.0.1", proxy->port());
    const auto error = requestErrorOf([&] { client.get(requestFor("http://127.0.0.1:1/f"), {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(kindName(error->kind()), "Path");
    EXPECT_EQ(error->status(), 407);
}

TEST(HttpClientStatus, BasicAuthRejectedGives401) {
    TestHttpServer server;
    server.setBasicAuth("user", "secret");
    server.addResource("/f", "data");
    HttpClient client;
    client.setUsername("user");
    client.setPassword("wrong");
    client.setBasicAuthentication(true);
    const auto error = requestErrorOf([&] { client.get(requestFor(server.url("/f")), {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "HTTP/1.1 401 Unauthorized");
    EXPECT_STREQ(kindName(error->kind()), "Status");
    // The same client goes on with the new password, so a rejected login must not stick to it:
    // credentials changed between requests count for the next one.
    client.setPassword("secret");
    Recorder r;
    client.get(requestFor(server.url("/f")), r.sink());
    EXPECT_EQ(r.body, "data");
}

// One fault the server injects into its answer, and the error it must lead to.
struct BrokenCase {
    const char *name;
    Fault fault;
    // Decides whether the client knows the full length beforehand, and with that which message it
    // can give.
    bool chunked;
    QString message; // a part of it
    Kind kind;
};

inline void PrintTo(const BrokenCase &c, std::ostream *os) {
    *os << c.name;
}

class HttpClientBroken : public ::testing::TestWithParam<BrokenCase> {};

// Serves 10000 bytes with the case's fault on every request. A silent second try would therefore
// fail as well and show only in the number of requests the server has seen.
TEST_P(HttpClientBroken, FailsWithItsKind) {
    const BrokenCase &c = GetParam();
    TestHttpServer server;
    ResourceOptions options;
    options.chunked = c.chunked;
    server.addResource("/f", randomBytes(10000), options);
    // Capturing by reference is enough here, since the parameter outlives the test body and the
    // server.
    server.setFaults([&c](const RecordedRequest &, int) { return c.fault; });
    HttpClient client;
    const auto error = requestErrorOf([&] { client.get(requestFor(server.url("/f")), {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->message().contains(c.message)) << error->message().toStdString();
    EXPECT_STREQ(kindName(error->kind()), kindName(c.kind)) << error->message().toStdString();
    EXPECT_EQ(server.requests().size(), 1u) << "a new connection is not tried twice";
}

// With a Content-Length the message can say how much is missing, 5000 of 10000 bytes. A chunked
// body has no announced total, so its message names no numbers. Both broke off after the head and
// are Transfer failures, while a reset before any answer is a Path failure.
INSTANTIATE_TEST_SUITE_P(
    Faults, HttpClientBroken,
    ::testing::Values(
        BrokenCase{"BodyEndingEarly", Fault::CloseMidBody, false,
                   "Der Server hat die Verbindung nach 5000 von 10000 Bytes geschlossen",
                   Kind::Transfer},
        BrokenCase{"ChunkedBodyEndingEarly", Fault::CloseMidBody, true,
                   "Der Server hat die Verbindung vor dem Ende der Antwort geschlossen",
                   Kind::Transfer},
        BrokenCase{"ResetOnNewConnection", Fault::ResetBeforeResponse, false,
                   "ohne Antwort geschlossen", Kind::Path}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpClientConnect, RefusedConnectionNamesTheAddress) {
    const quint16 port = closedPort();
    HttpClient client;
    const auto error = requestErrorOf(
        [&] { client.get(requestFor(QStringLiteral("http://127.0.0.1:%1/f").arg(port)), {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(),
              QStringLiteral("Verbindung zu 127.0.0.1:%1 fehlgeschlagen: Verbindung abgelehnt")
                  .arg(port));
    EXPECT_STREQ(kindName(error->kind()), "Path");
}

TEST(HttpClientConnect, RefusedProxyNamesTheProxy) {
    const quint16 port = closedPort();
    HttpClient client;
    client.setProxy("127.0.0.1", port);
    // The target has port 1, so finding the closed port in the message proves that the proxy is
    // meant. The blank after %1 keeps a longer number that merely begins with the same digits from
    // matching.
    EXPECT_TRUE(errorText([&] {
                    client.get(requestFor("http://127.0.0.1:1/f"), {});
                }).startsWith(QStringLiteral("Verbindung zu 127.0.0.1:%1 ").arg(port)));
}

// Two threads take part: this one blocks in get() and the stopper calls abort(). The abort is
// lasting, so a request started after it fails the same way instead of waiting for the silent
// server.
TEST(HttpClientAbort, WakesABlockedRequestAndLaterOnes) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return Fault::Silence; });
    HttpClient client; // default limits: only abort() can end the wait in time
    // The abort comes once the request has arrived, while the client waits for the answer.
    std::thread stopper([&] {
        server.waitForRequest([](const RecordedRequest &) { return true; }, 10s);
        client.abort();
    });
    const auto error = requestErrorOf([&] { client.get(requestFor(server.url("/f")), {}); });
    // Must come before the first ASSERT. A failed ASSERT leaves the function, and destroying a
    // thread that is still joinable ends the whole program.
    stopper.join();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), QStringLiteral("Die Übertragung wurde abgebrochen"));
    EXPECT_STREQ(kindName(error->kind()), "Aborted");
    const auto later = requestErrorOf([&] { client.get(requestFor(server.url("/f")), {}); });
    ASSERT_TRUE(later.has_value());
    EXPECT_STREQ(kindName(later->kind()), "Aborted");
}

// Aborts from inside a progress report, when part of the body has already arrived. The throttle
// keeps the transfer from being over before that happens.
TEST(HttpClientAbort, StopsARunningTransfer) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(2000000));
    server.setThrottle(1000000);
    HttpClient client;
    bool aborted = false;
    client.onWork = [&](qint64) {
        // Progress can be reported again before the transfer stops, and one abort is enough.
        if (!aborted) {
            aborted = true;
            // The join holds up the thread that runs get(), so abort() has to return without
            // waiting for the request to end. If it did wait, both threads would block each other
            // for good.
            std::thread([&client] { client.abort(); }).join();
        }
    };
    const auto error = requestErrorOf([&] { client.get(requestFor(server.url("/f")), {}); });
    ASSERT_TRUE(error.has_value());
    EXPECT_STREQ(kindName(error->kind()), "Aborted");
}

// Compares the client's failures with the server's own count of injected faults. More failures
// than faults would mean that a fault spoiled a later request too, fewer that one went unnoticed
// or was hidden by a retry.
TEST(HttpClientFault, EveryInjectedRandomFaultFailsExactlyOneRequest) {
    TestHttpServer server;
    const QByteArray body = randomBytes(20000, 5);
    server.addResource("/f", body);
    server.setRandomFaults(42, 30, 30);
    HttpClient client;
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        // A new recorder for each request, so that the part of a body received before a fault does
        // not end up in front of the next one.
        Recorder r;
        try {
            client.get(requestFor(server.url("/f")), r.sink());
            EXPECT_EQ(r.body, body);
        } catch (const HttpRequestError &) {
            ++failures;
        }
    }
    // Without this, a run with no faults at all would pass the comparison below as 0 equals 0.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(failures, server.faultCount());
}

// A reply that breaks the HTTP rules, sent byte for byte, and the kind of error it must end in.
struct GarbageCase {
    const char *name;
    QByteArray reply;
    Kind kind;
};

inline void PrintTo(const GarbageCase &c, std::ostream *os) {
    *os << c.name;
}

class HttpClientGarbage : public ::testing::TestWithParam<GarbageCase> {};

// Sends one malformed reply and then asks the same client for /ok, which must work although the
// connection before it was left in an unknown state.
TEST_P(HttpClientGarbage, FailsCleanlyAndTheClientRecovers) {
    TestHttpServer server;
    // Closed after the reply: framing of garbage cannot be trusted.
    answerOkOr(server, GetParam().reply);
    HttpClient client(shortLimits());
    Recorder r;
    r.attach(client);
    const auto error =
        requestErrorOf([&] { client.get(requestFor(server.url("/bad")), r.sink()); });
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->message().isEmpty());
    EXPECT_STREQ(kindName(error->kind()), kindName(GetParam().kind))
        << error->message().toStdString();
    client.get(requestFor(server.url("/ok")), r.sink());
    // Only the end is compared, because the recorder is shared by both requests and may hold bytes
    // from before the first one failed.
    EXPECT_TRUE(r.body.endsWith("ok"));
}

// The kind shows how far the client got. Whatever is wrong in the status line or the headers is a
// Path failure, and so is a head that is too long or never ends. The two bad chunk sizes follow a
// valid head and are Transfer failures. The huge one has more than sixteen hex digits, so it does
// not fit into 64 bits and must be refused rather than wrap to a small size.
INSTANTIATE_TEST_SUITE_P(
    Replies, HttpClientGarbage,
    ::testing::Values(
        GarbageCase{"NotHttp", "garbage garbage\r\n\r\n", Kind::Path},
        GarbageCase{"BinaryNoise", randomBytes(5000, 3), Kind::Path},
        GarbageCase{"BadStatusCode", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n", Kind::Path},
        GarbageCase{"BadVersion", "HTTP/x.1 200 OK\r\nContent-Length: 0\r\n\r\n", Kind::Path},
        GarbageCase{"BadChunkSize",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n",
                    Kind::Transfer},
        GarbageCase{"HugeChunkSize",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "fffffffffffffffffff\r\nabc\r\n",
                    Kind::Transfer},
        GarbageCase{"BadContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n",
                    Kind::Path},
        GarbageCase{"TwoContentLengths",
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc",
                    Kind::Path},
        GarbageCase{"HeadTooLong",
                    "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70000, 'a') +
                        "\r\nContent-Length: 0\r\n\r\n",
                    Kind::Path},
        GarbageCase{"TruncatedHead", "HTTP/1.1 200 OK\r\nContent-Len", Kind::Path},
        GarbageCase{"EndlessHeadWithoutEnd", QByteArray(200000, 'x'), Kind::Path}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
