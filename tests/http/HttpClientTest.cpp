// The client against the loopback test server: requests, responses and connection reuse.
#include "ClientTestSupport.h"
#include "engine/http/HttpLimits.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using Fault = TestHttpServer::Fault;

namespace {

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
    client.get(requestFor(server.url("/f")), {});
    HttpRequest part = requestFor(server.url("/f?x=1"), "2-5");
    part.userAgent = "Mozilla/3.0 (compatible; Indy Library, Thread 1)";
    client.get(part, {});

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

TEST(HttpClientRequest, RangeAndAgentBelongToTheirRequestOnly) {
    TestHttpServer server;
    server.addResource("/f", "0123456789");
    HttpClient client;
    HttpRequest part = requestFor(server.url("/f"), "2-5");
    part.userAgent = "Mozilla/3.0 (compatible; Indy Library, Thread 2)";
    part.maxBodyBytes = 4;
    part.checkHead = [](const HttpResponseHead &) { throw AppError("Kopf abgelehnt"); };
    EXPECT_EQ(errorText([&] { client.get(part, {}); }), "Kopf abgelehnt");
    Recorder r;
    client.get(requestFor(server.url("/f")), r.sink());

    EXPECT_EQ(r.body, "0123456789") << "neither the check nor the limit stayed behind";
    const RecordedRequest plain = server.requests().at(1);
    EXPECT_FALSE(plain.header("Range").has_value());
    EXPECT_EQ(plain.header("User-Agent").value_or("-"), "Mozilla/3.0 (compatible; Indy Library)");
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
        client.get(requestFor(server.url("/f")), {});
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
    first.get(requestFor(server.url("/set")), {});
    first.get(requestFor(server.url("/f")), {});
    second.get(requestFor(server.url("/f")), {});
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
    Recorder r;
    client.get(requestFor(origin.url("/dir\\file.bin#frag"), "10-19"), r.sink());
    client.get(requestFor(origin.url("/dir/file.bin")), {});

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
    HttpRequest request = r.request(server.url("/f"));
    request.maxBodyBytes = body.size(); // a body just at its limit is whole
    client.get(request, r.sink());

    EXPECT_EQ(r.body, body);
    EXPECT_EQ(r.heads, 1);
    EXPECT_EQ(r.head.status, 200);
    EXPECT_EQ(r.head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.head.chunked, c.chunked);
    EXPECT_EQ(r.begins, std::vector<qint64>{c.announced});
    ASSERT_EQ(r.works.size(), r.blocks.size());
    qint64 sum = 0;
    for (std::size_t i = 0; i < r.blocks.size(); ++i) {
        EXPECT_LE(r.blocks[i], HttpLimits::kReadBlockBytes);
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
    client.get(r.request(server.url("/f"), "1000-1999"), r.sink());
    EXPECT_EQ(r.head.status, 206);
    EXPECT_EQ(r.head.contentRange, "bytes 1000-1999/5000");
    EXPECT_EQ(r.head.contentLength, 1000);
    EXPECT_EQ(r.body, randomBytes(5000).mid(1000, 1000));
}

TEST(HttpClientResponse, ValidatorsAndEncodingAreReportedAsSentWhenShortAndPrintable) {
    const QByteArray longTag = '"' + QByteArray(1022, 't') + '"';
    const struct {
        QByteArray headers;
        QByteArray etag;
        QByteArray lastModified;
        QByteArray contentEncoding = {};
    } cases[] = {
        {"ETag: \"v1\"\r\nLast-Modified: Mon, 01 Jan 2024 10:00:00 GMT\r\n", "\"v1\"",
         "Mon, 01 Jan 2024 10:00:00 GMT"},
        {"etag: W/\"v1\"\r\n", "W/\"v1\"", ""},
        {"ETag: \"caf\xe9\"\r\n", "\"caf\xe9\"", ""},
        {"ETag: " + longTag + "\r\n", longTag, ""},
        {"ETag: \"x" + longTag + "\r\n", "", ""},
        {"ETag: \"a\tb\"\r\nLast-Modified: Mon,\t01 Jan 2024\r\n", "", ""},
        {"", "", ""},
        {"Content-Encoding: gzip\r\nETag: \"v1\"\r\n", "\"v1\"", "", "gzip"},
    };
    TestHttpServer server;
    for (const auto &c : cases) {
        server.setHandler([&c](const RecordedRequest &) {
            return std::optional<QByteArray>("HTTP/1.1 200 OK\r\n" + c.headers +
                                             "Content-Length: 1\r\n\r\nx");
        });
        HttpClient client;
        Recorder r;
        client.get(r.request(server.url("/f")), r.sink());
        EXPECT_EQ(r.head.etag, c.etag) << c.headers.toStdString();
        EXPECT_EQ(r.head.lastModified, c.lastModified) << c.headers.toStdString();
        EXPECT_EQ(r.head.contentEncoding, c.contentEncoding) << c.headers.toStdString();
    }
}

TEST(HttpClientResponse, EmptyBodyRaisesNoReports) {
    TestHttpServer server;
    server.addResource("/empty", "");
    HttpClient client;
    Recorder r;
    r.attach(client);
    client.get(r.request(server.url("/empty")), r.sink());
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
            client.get(requestFor(server.url("/f")), {});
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
    client.get(requestFor(server.url("/a")), r.sink());
    client.get(requestFor(server.url("/a")), r.sink());
    EXPECT_EQ(r.body, "okok");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClientResponse, StaleKeptConnectionIsOpenedAnew) {
    TestHttpServer server;
    server.addResource("/f", "abc");
    HttpClient client;
    client.get(requestFor(server.url("/f")), {});
    server.closeIdleConnections();
    Recorder r;
    client.get(requestFor(server.url("/f")), r.sink());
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
    client.get(requestFor(server.url("/f")), {});
    Recorder r;
    client.get(requestFor(server.url("/f")), r.sink());
    EXPECT_EQ(r.body, "abc");
    EXPECT_EQ(server.requests().size(), 3u);
}

TEST(HttpClientResponse, SizesBeyond32BitsAreAnnounced) {
    TestHttpServer server;
    server.setHandler([](const RecordedRequest &) -> std::optional<QByteArray> {
        return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5000000000\r\n\r\nabc");
    });
    HttpClient client;
    Recorder r;
    client.onWorkBegin = [&](qint64 announced) {
        r.begins.push_back(announced);
        client.disconnect();
    };
    client.get(r.request(server.url("/big")), r.sink());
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
    client.get(requestFor(server.url("/big")), r.sink());
    EXPECT_EQ(r.begins, std::vector<qint64>{4000000});
    EXPECT_TRUE(r.body.isEmpty());

    client.onWorkBegin = nullptr;
    client.get(requestFor(server.url("/small")), r.sink());
    EXPECT_EQ(r.body, "small");
    EXPECT_EQ(server.connectionCount(), 2) << "the abandoned connection is not reused";
}

// The engine tells its own errors apart by their type: they must come out as thrown.
class CallerError : public AppError {
public:
    using AppError::AppError;
};

TEST(HttpClientResponse, ErrorsOfCheckAndSinkPassThroughUnchanged) {
    TestHttpServer server;
    server.addResource("/f", randomBytes(100000));
    HttpClient client;
    const auto thrownBy = [&](const HttpRequest &request, const HttpClient::BodySink &sink) {
        try {
            client.get(request, sink);
        } catch (const CallerError &e) {
            return e.message();
        } catch (const std::exception &e) {
            return QStringLiteral("other: %1").arg(QString::fromUtf8(e.what()));
        }
        return QStringLiteral("<no failure>");
    };
    HttpRequest checked = requestFor(server.url("/f"));
    checked.checkHead = [](const HttpResponseHead &) { throw CallerError("Kopf abgelehnt"); };
    EXPECT_EQ(thrownBy(checked, {}), "Kopf abgelehnt");
    EXPECT_EQ(thrownBy(requestFor(server.url("/f")),
                       [](const char *, qsizetype) { throw CallerError("E/A-Fehler 112"); }),
              "E/A-Fehler 112");
    Recorder r;
    client.get(requestFor(server.url("/f")), r.sink());
    EXPECT_EQ(r.body.size(), 100000);
    EXPECT_EQ(server.connectionCount(), 3);
}

} // namespace
