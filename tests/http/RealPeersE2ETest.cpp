// End-to-end: the client against the real nginx and through the real tinyproxy.
#include "common/AppError.h"
#include "engine/http/HttpClient.h"
#include "support/QtPrinters.h"
#include "support/RealPeers.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace {

constexpr qsizetype kFileSize = 3000000;

struct Fetched {
    QByteArray body;
    HttpResponseHead head;
};

Fetched fetch(HttpClient &client, const QString &url, const QString &range,
              const QByteArray &userAgent = HttpRequest().userAgent) {
    Fetched f;
    HttpRequest request;
    request.url = url;
    request.range = range;
    request.userAgent = userAgent;
    request.checkHead = [&f](const HttpResponseHead &h) { f.head = h; };
    client.get(request, [&f](const char *data, qsizetype size) { f.body.append(data, size); });
    return f;
}

class HttpE2E : public ::testing::Test {
protected:
    HttpE2E() { root.write("data.bin", content); }

    TempDir root;
    const QByteArray content = randomBytes(kFileSize, 11);
};

TEST_F(HttpE2E, NginxRangesOverOneKeptConnectionWithBasicAuth) {
    NginxOptions options;
    options.user = "zelvane";
    options.password = "geheim";
    NginxServer nginx(root.path(), options);
    HttpClient client;
    client.setUsername("zelvane");
    client.setPassword("geheim");
    client.setBasicAuthentication(true);
    const QByteArray agent = "Mozilla/3.0 (compatible; Indy Library, Thread 1)";

    const Fetched first = fetch(client, nginx.url("/data.bin"), "0-999999", agent);
    const Fetched last = fetch(client, nginx.url("/data.bin"), "2000000-2999999", agent);
    EXPECT_EQ(first.head.status, 206);
    EXPECT_EQ(first.head.contentRange, "bytes 0-999999/3000000");
    EXPECT_EQ(first.body, content.left(1000000));
    EXPECT_EQ(last.body, content.mid(2000000));

    const auto log = nginx.accessLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].connection, log[1].connection) << "the connection was kept";
    EXPECT_EQ(log[1].requestOnConnection, 2);
    EXPECT_EQ(log[1].range, "bytes=2000000-2999999");
    EXPECT_EQ(log[1].userAgent, "Mozilla/3.0 (compatible; Indy Library, Thread 1)");

    HttpClient stranger;
    try {
        HttpRequest request;
        request.url = nginx.url("/data.bin");
        stranger.get(request, {});
        FAIL() << "no credentials accepted";
    } catch (const AppError &e) {
        EXPECT_EQ(e.message(), "HTTP/1.1 401 Unauthorized");
    }
}

TEST_F(HttpE2E, TinyproxyCarriesTheRequests) {
    NginxServer nginx(root.path());
    TinyProxy proxy;
    HttpClient client;
    client.setProxy("127.0.0.1", proxy.port());

    const Fetched part = fetch(client, nginx.url("/data.bin"), "1000000-1999999");
    const Fetched whole = fetch(client, nginx.url("/data.bin"), "");
    EXPECT_EQ(part.head.status, 206);
    EXPECT_EQ(part.body, content.mid(1000000, 1000000));
    EXPECT_EQ(whole.head.status, 200);
    EXPECT_EQ(whole.head.contentLength, kFileSize);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(proxy.requestCount("/data.bin"), 2);
    EXPECT_EQ(nginx.accessLog().size(), 2u);
}

} // namespace
