// The client against the loopback test server: responses, connection reuse and faults.
#include "engine/http/HttpClient.h"
#include "common/AppError.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>

using namespace std::chrono_literals;
using Fault = TestHttpServer::Fault;

namespace {

// Everything a client reported for one request.
struct Recorder {
    QByteArray body;
    std::vector<qint64> begins;
    std::vector<qint64> works;
    std::vector<qsizetype> blocks;
    int heads = 0;
    HttpResponseHead head;

    void attach(HttpClient &client) {
        client.onResponseHead = [this](const HttpResponseHead &h) {
            ++heads;
            head = h;
        };
        client.onWorkBegin = [this](qint64 announced) { begins.push_back(announced); };
        client.onWork = [this](qint64 soFar) { works.push_back(soFar); };
    }
    HttpClient::BodySink sink() {
        return [this](const char *data, qsizetype size) {
            body.append(data, size);
            blocks.push_back(size);
        };
    }
};

QString failureOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const AppError &e) {
        return e.message();
    }
    return QStringLiteral("<no failure>");
}

ResourceOptions withHeaders(QList<QPair<QByteArray, QByteArray>> headers) {
    ResourceOptions o;
    o.extraHeaders = std::move(headers);
    return o;
}

ResourceOptions chunked() {
    ResourceOptions o;
    o.chunked = true;
    return o;
}

ResourceOptions readToClose() {
    ResourceOptions o;
    o.noContentLength = true;
    return o;
}

HttpClient::TimeLimits shortLimits() {
    return {2000ms, 500ms};
}

// Answers /ok with a good response and every other target with `reply`, so a test can show
// that the client still works after a bad answer.
void answerOkOr(TestHttpServer &server, const QByteArray &reply) {
    server.setHandler([reply](const RecordedRequest &r) -> std::optional<QByteArray> {
        if (r.target == "/ok")
            return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
        return reply;
    });
}

const QByteArray kRequestTail = "Accept: text/html, */*\r\n"
                                "Accept-Encoding: identity\r\n";

TEST(HttpClientRequest, SendsCredentialsRangeAndCookiesExactly) {
    TestHttpServer server;
    server.addResource("/f", "0123456789",
                       withHeaders({{"Set-Cookie", "sid=abc; Path=/"}, {"Set-Cookie", "lang=de"}}));
    HttpClient client;
    client.setUsername("Aladdin");
    client.setPassword("open sesame");
    client.setBasicAuthentication(true);
    client.get(server.url("/f"), {});
    client.setUserAgent("Mozilla/3.0 (compatible; Indy Library, Thread 1)");
    client.setRange("2-5");
    client.get(server.url("/f?x=1"), {});

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(server.port()) + "\r\n";
    EXPECT_EQ(requests[0].raw, "GET /f HTTP/1.1\r\nContent-Type: text/html\r\n" + host +
                                   kRequestTail +
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                   "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                   "\r\n");
    EXPECT_EQ(requests[1].raw, "GET /f?x=1 HTTP/1.1\r\nContent-Type: text/html\r\n" + host +
                                   kRequestTail +
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library, "
                                   "Thread 1)\r\n"
                                   "Range: bytes=2-5\r\n"
                                   "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                                   "Cookie: sid=abc; lang=de\r\n"
                                   "\r\n");
}

TEST(HttpClientRequest, AuthorizationOnlyWithUserNameAndSwitch) {
    TestHttpServer server;
    server.addResource("/f", "x");
    struct Case {
        QString user;
        bool basic;
        bool sent;
    };
    for (const Case &c : {Case{"", true, false}, Case{"u", false, false}, Case{"u", true, true}}) {
        HttpClient client;
        client.setUsername(c.user);
        client.setPassword("p");
        client.setBasicAuthentication(c.basic);
        client.get(server.url("/f"), {});
        EXPECT_EQ(server.requests().back().header("Authorization").has_value(), c.sent)
            << c.user.toStdString() << c.basic;
    }
}

TEST(HttpClientRequest, CookiesAreKeptPerClient) {
    TestHttpServer server;
    server.addResource("/set", "x", withHeaders({{"Set-Cookie", "k=v"}}));
    server.addResource("/f", "y");
    HttpClient first;
    HttpClient second;
    first.get(server.url("/set"), {});
    first.get(server.url("/f"), {});
    second.get(server.url("/f"), {});
    const auto requests = server.requests();
    EXPECT_EQ(requests[1].header("Cookie").value_or("-"), "k=v");
    EXPECT_FALSE(requests[2].header("Cookie").has_value());
}

TEST(HttpClientRequest, ProxyGetsTheAbsoluteUriAndRelaysTheBody) {
    TestHttpServer origin;
    const QByteArray body = randomBytes(100000);
    origin.addResource("/dir/file.bin", body);
    auto proxy = TestHttpServer::proxy();
    HttpClient client;
    client.setProxy("127.0.0.1", proxy->port());
    client.setRange("10-19");
    Recorder r;
    client.get(origin.url("/dir\\file.bin#frag"), r.sink());
    client.get(origin.url("/dir/file.bin"), {});

    EXPECT_EQ(r.body, body.mid(10, 10));
    const auto viaProxy = proxy->requests();
    ASSERT_EQ(viaProxy.size(), 2u);
    const QByteArray authority = "127.0.0.1:" + QByteArray::number(origin.port());
    EXPECT_EQ(viaProxy[0].raw, "GET http://" + authority +
                                   "/dir/file.bin HTTP/1.1\r\nContent-Type: text/html\r\nHost: " +
                                   authority + "\r\n" + kRequestTail +
                                   "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                   "Range: bytes=10-19\r\n\r\n");
    EXPECT_EQ(origin.requests().at(0).target, "/dir/file.bin");
    EXPECT_EQ(proxy->connectionCount(), 1) << "the connection to the proxy is kept";
}

struct BodyCase {
    const char *name;
    ResourceOptions options;
    qint64 announced;
    bool chunked;
};

class HttpClientBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(HttpClientBody, ArrivesWholeWithReports) {
    const BodyCase &c = GetParam();
    TestHttpServer server;
    const QByteArray body = randomBytes(300000, 7);
    server.addResource("/f", body, c.options);
    HttpClient client;
    Recorder r;
    r.attach(client);
    client.get(server.url("/f"), r.sink());

    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.heads, 1);
    EXPECT_EQ(r.head.status, 200);
    EXPECT_EQ(r.head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.head.chunked, c.chunked);
    EXPECT_EQ(r.begins, std::vector<qint64>{c.announced});
    ASSERT_EQ(r.works.size(), r.blocks.size());
    qint64 sum = 0;
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
        EXPECT_LE(r.blocks[i], 32768);
        sum += r.blocks[i];
        EXPECT_EQ(r.works[i], sum);
    }
}

INSTANTIATE_TEST_SUITE_P(Framings, HttpClientBody,
                         ::testing::Values(BodyCase{"ContentLength", {}, 300000, false},
                                           BodyCase{"ReadToClose", readToClose(), 0, false},
                                           BodyCase{"Chunked", chunked(), 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HttpClientResponse, RangeGives206WithContentRange) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(5000));
    HttpClient client;
    Recorder r;
    r.attach(client);
    client.setRange("1000-1999");
    client.get(server.url("/f"), r.sink());
    EXPECT_EQ(r.head.status, 206);
    EXPECT_EQ(r.head.contentRange, "bytes 1000-1999/5000");
    EXPECT_EQ(r.head.contentLength, 1000);
    EXPECT_EQ(r.body, randomBytes(5000).mid(1000, 1000));
}

TEST(HttpClientResponse, EmptyBodyRaisesNoReports) {
    TestHttpServer server;
    server.addResource("/empty", "");
    HttpClient client;
    Recorder r;
    r.attach(client);
    client.get(server.url("/empty"), r.sink());
    EXPECT_EQ(r.heads, 1);
    EXPECT_TRUE(r.begins.empty());
    EXPECT_TRUE(r.works.empty());
}

TEST(HttpClientResponse, KeptConnectionIsReusedUnlessTheServerCloses) {
    for (const bool keep : {true, false}) {
        TestHttpServer server;
        server.setKeepAlive(keep);
        server.addResource("/f", "abc");
        HttpClient client;
        for (int i = 0; i < 3; ++i)
            client.get(server.url("/f"), {});
        EXPECT_EQ(server.connectionCount(), keep ? 1 : 3);
    }
}

TEST(HttpClientResponse, Http10WithoutKeepAliveIsNotReused) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &) -> std::optional<QByteArray> {
        return QByteArray("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    HttpClient client;
    Recorder r;
    client.get(server.url("/a"), r.sink());
    client.get(server.url("/a"), r.sink());
    EXPECT_EQ(r.body, "okok");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClientResponse, StaleKeptConnectionIsOpenedAnew) {
    TestHttpServer server;
    server.addResource("/f", "abc");
    HttpClient client;
    client.get(server.url("/f"), {});
    server.closeIdleConnections();
    std::this_thread::sleep_for(50ms);
    Recorder r;
    client.get(server.url("/f"), r.sink());
    EXPECT_EQ(r.body, "abc");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClientResponse, KeptConnectionResetAfterTheRequestIsRetriedOnce) {
    // The server takes the request on the kept connection and then resets it, as a server
    // does that closed the connection just as the request arrived.
    TestHttpServer server;
    server.addResource("/f", "abc");
    server.setFaults([](const RecordedRequest &, int n) {
        return n == 2 ? Fault::ResetBeforeResponse : Fault::None;
    });
    HttpClient client;
    client.get(server.url("/f"), {});
    Recorder r;
    client.get(server.url("/f"), r.sink());
    EXPECT_EQ(r.body, "abc");
    EXPECT_EQ(server.requests().size(), 3u);
}

struct StatusCase {
    const char *name;
    QByteArray reply;
    QString message;
};

class HttpClientStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HttpClientStatus, FailsWithStatusLineWithoutReports) {
    TestHttpServer server;
    answerOkOr(server, GetParam().reply);
    HttpClient client;
    Recorder r;
    r.attach(client);
    EXPECT_EQ(failureOf([&] { client.get(server.url("/x"), r.sink()); }), GetParam().message);
    EXPECT_EQ(r.heads, 0);
    EXPECT_TRUE(r.begins.empty());
    EXPECT_TRUE(r.works.empty());
    EXPECT_TRUE(r.body.isEmpty());
    // The error body was read and dropped: the connection carries the next request.
    client.get(server.url("/ok"), r.sink());
    EXPECT_EQ(r.body, "ok");
    EXPECT_EQ(server.connectionCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, HttpClientStatus,
    ::testing::Values(
        StatusCase{"NotFoundWithBody",
                   "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nNot Found",
                   "HTTP/1.1 404 Not Found"},
        StatusCase{"RedirectNotFollowed",
                   "HTTP/1.1 301 Moved Permanently\r\nLocation: http://127.0.0.1:1/\r\n"
                   "Content-Length: 5\r\n\r\nmoved",
                   "HTTP/1.1 301 Moved Permanently"},
        StatusCase{"SuccessWithLocation",
                   "HTTP/1.1 201 Created\r\nLocation: /new\r\nContent-Length: 0\r\n\r\n",
                   "HTTP/1.1 201 Created"},
        StatusCase{"ChunkedErrorBody",
                   "HTTP/1.1 500 Internal Server Error\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "5\r\nerror\r\n0\r\n\r\n",
                   "HTTP/1.1 500 Internal Server Error"},
        StatusCase{"Unsatisfiable",
                   "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n",
                   "HTTP/1.1 416 Range Not Satisfiable"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpClientResponse, BasicAuthRejectedGives401) {
    TestHttpServer server;
    server.setBasicAuth("user", "secret");
    server.addResource("/f", "data");
    HttpClient client;
    client.setUsername("user");
    client.setPassword("wrong");
    client.setBasicAuthentication(true);
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }), "HTTP/1.1 401 Unauthorized");
    client.setPassword("secret");
    Recorder r;
    client.get(server.url("/f"), r.sink());
    EXPECT_EQ(r.body, "data");
}

TEST(HttpClientResponse, SizesBeyond32BitsAreAnnounced) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &) -> std::optional<QByteArray> {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nabc");
    });
    HttpClient client;
    Recorder r;
    r.attach(client);
    client.onWorkBegin = [&](qint64 announced) {
        r.begins.push_back(announced);
        client.disconnect();
    };
    client.get(server.url("/big"), r.sink());
    EXPECT_EQ(r.head.contentLength, 5000000000LL);
    EXPECT_EQ(r.begins, std::vector<qint64>{5000000000LL});
}

TEST(HttpClientResponse, DisconnectFromWorkBeginAbandonsTheBody) {
    TestHttpServer server;
    const QByteArray body = randomBytes(4000000);
    server.addResource("/big", body);
    server.addResource("/small", "small");
    HttpClient client;
    Recorder r;
    client.onWorkBegin = [&](qint64 announced) {
        r.begins.push_back(announced);
        client.disconnect();
    };
    client.get(server.url("/big"), r.sink());
    EXPECT_EQ(r.begins, std::vector<qint64>{4000000});
    EXPECT_TRUE(r.body.isEmpty());

    client.onWorkBegin = nullptr;
    client.get(server.url("/small"), r.sink());
    EXPECT_EQ(r.body, "small");
    EXPECT_EQ(server.connectionCount(), 2) << "the abandoned connection is not reused";
}

TEST(HttpClientResponse, ThrowingHandlersFailTheRequest) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(100000));
    HttpClient client;
    client.onResponseHead = [](const HttpResponseHead &) { throw AppError("Kopf abgelehnt"); };
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }), "Kopf abgelehnt");
    client.onResponseHead = nullptr;
    EXPECT_EQ(failureOf([&] {
                  client.get(server.url("/f"),
                             [](const char *, qsizetype) { throw AppError("E/A-Fehler 112"); });
              }),
              "E/A-Fehler 112");
    Recorder r;
    client.get(server.url("/f"), r.sink());
    EXPECT_EQ(r.body.size(), 100000);
    EXPECT_EQ(server.connectionCount(), 3);
}

TEST(HttpClientFault, BodyEndingEarlyFails) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(10000));
    server.setFaults([](const RecordedRequest &, int) { return Fault::CloseMidBody; });
    HttpClient client;
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }),
              "Der Server hat die Verbindung nach 5000 von 10000 Bytes geschlossen");
}

TEST(HttpClientFault, ChunkedBodyEndingEarlyFails) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(10000), chunked());
    server.setFaults([](const RecordedRequest &, int) { return Fault::CloseMidBody; });
    HttpClient client;
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }),
              "Der Server hat die Verbindung vor dem Ende der Antwort geschlossen");
}

TEST(HttpClientFault, ResetOnNewConnectionFails) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return Fault::ResetBeforeResponse; });
    HttpClient client;
    const QString message = failureOf([&] { client.get(server.url("/f"), {}); });
    EXPECT_TRUE(message.contains(QStringLiteral("ohne Antwort geschlossen")))
        << message.toStdString();
    EXPECT_EQ(server.requests().size(), 1u) << "a new connection is not tried twice";
}

TEST(HttpClientFault, Status503Fails) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return Fault::Status503; });
    HttpClient client;
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }),
              "HTTP/1.1 503 Service Unavailable");
}

TEST(HttpClientFault, RefusedConnectionNamesTheAddress) {
    quint16 port = 0;
    {
        TestHttpServer closed;
        port = closed.port();
    }
    HttpClient client;
    EXPECT_EQ(failureOf([&] { client.get(QStringLiteral("http://127.0.0.1:%1/f").arg(port), {}); }),
              QStringLiteral("Verbindung zu 127.0.0.1:%1 fehlgeschlagen: Verbindung abgelehnt")
                  .arg(port));
}

TEST(HttpClientFault, RefusedProxyNamesTheProxy) {
    quint16 port = 0;
    {
        TestHttpServer closed;
        port = closed.port();
    }
    HttpClient client;
    client.setProxy("127.0.0.1", port);
    EXPECT_TRUE(failureOf([&] {
                    client.get("http://127.0.0.1:1/f", {});
                }).startsWith(QStringLiteral("Verbindung zu 127.0.0.1:%1 ").arg(port)));
}

TEST(HttpClientFault, SilentServerTimesOut) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return Fault::Silence; });
    HttpClient client(shortLimits());
    const QString message = failureOf([&] { client.get(server.url("/f"), {}); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Zeitüberschreitung"))) << message.toStdString();
}

TEST(HttpClientFault, SilenceInTheMiddleOfTheBodyTimesOut) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &) -> std::optional<QByteArray> {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a few");
    });
    HttpClient client(shortLimits());
    Recorder r;
    r.attach(client);
    const QString message = failureOf([&] { client.get(server.url("/f"), r.sink()); });
    EXPECT_TRUE(message.startsWith(QStringLiteral("Zeitüberschreitung"))) << message.toStdString();
    EXPECT_EQ(r.body, "only a few");
}

TEST(HttpClientFault, AbortWakesABlockedRequestAndLaterOnes) {
    TestHttpServer server;
    server.setFaults([](const RecordedRequest &, int) { return Fault::Silence; });
    HttpClient client; // default limits: only abort() can end the wait in time
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        client.abort();
    });
    const QString message = failureOf([&] { client.get(server.url("/f"), {}); });
    stopper.join();
    EXPECT_EQ(message, QStringLiteral("Die Übertragung wurde abgebrochen"));
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }), message);
}

TEST(HttpClientFault, AbortStopsARunningTransfer) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(2000000));
    server.setThrottle(1000000);
    HttpClient client;
    bool aborted = false;
    client.onWork = [&](qint64) {
        if (!aborted) {
            aborted = true;
            std::thread([&client] { client.abort(); }).join();
        }
    };
    EXPECT_EQ(failureOf([&] { client.get(server.url("/f"), {}); }),
              QStringLiteral("Die Übertragung wurde abgebrochen"));
}

TEST(HttpClientFault, EveryInjectedRandomFaultFailsExactlyOneRequest) {
    TestHttpServer server;
    const QByteArray body = randomBytes(20000, 5);
    server.addResource("/f", body);
    server.setRandomFaults(42, 30, 30);
    HttpClient client;
    int failures = 0;
    for (int i = 0; i < 40; ++i) {
        Recorder r;
        try {
            client.get(server.url("/f"), r.sink());
            EXPECT_EQ(r.body, body);
        } catch (const AppError &) {
            ++failures;
        }
    }
    EXPECT_GT(failures, 0);
    EXPECT_EQ(failures, server.faultCount());
}

struct GarbageCase {
    const char *name;
    QByteArray reply;
};

class HttpClientGarbage : public ::testing::TestWithParam<GarbageCase> {};

TEST_P(HttpClientGarbage, FailsCleanlyAndTheClientRecovers) {
    TestHttpServer server;
    // Closed after the reply: framing of garbage cannot be trusted.
    answerOkOr(server, GetParam().reply);
    HttpClient client(shortLimits());
    Recorder r;
    r.attach(client);
    const QString message = failureOf([&] { client.get(server.url("/bad"), r.sink()); });
    EXPECT_NE(message, "<no failure>");
    EXPECT_FALSE(message.isEmpty());
    client.get(server.url("/ok"), r.sink());
    EXPECT_TRUE(r.body.endsWith("ok"));
}

INSTANTIATE_TEST_SUITE_P(
    Replies, HttpClientGarbage,
    ::testing::Values(
        GarbageCase{"NotHttp", "garbage garbage\r\n\r\n"},
        GarbageCase{"BinaryNoise", randomBytes(5000, 3)},
        GarbageCase{"BadStatusCode", "HTTP/1.1 2000 OK\r\nContent-Length: 0\r\n\r\n"},
        GarbageCase{"BadVersion", "HTTP/x.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        GarbageCase{"BadChunkSize",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n"},
        GarbageCase{"HugeChunkSize", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                     "fffffffffffffffffff\r\nabc\r\n"},
        GarbageCase{"BadContentLength", "HTTP/1.1 200 OK\r\nContent-Length: 12x\r\n\r\n"},
        GarbageCase{"TwoContentLengths",
                    "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"},
        GarbageCase{"HeadTooLong", "HTTP/1.1 200 OK\r\nX-Pad: " + QByteArray(70000, 'a') +
                                       "\r\nContent-Length: 0\r\n\r\n"},
        GarbageCase{"TruncatedHead", "HTTP/1.1 200 OK\r\nContent-Len"},
        GarbageCase{"EndlessHeadWithoutEnd", QByteArray(200000, 'x')}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
