// The client against a hostile or broken server, with short limits: every fault ends promptly
// with its kind of error (or a bounded success), and the sink never gets more than the
// request's limit.
#include "ClientTestSupport.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Fault = TestHttpServer::Fault;
using Kind = HttpRequestError::Kind;

namespace {

// The size of the resource in each case, and also the most the sink may get where a case sets no
// limit.
constexpr qsizetype kBodySize = 100000;

// With chunked or noContentLength the head does not announce a size, so the client can notice an
// overrun only while it is reading.
ResourceOptions resource(bool ranges, bool chunked = false, bool noContentLength = false) {
    ResourceOptions o;
    o.honourRanges = ranges;
    o.chunked = chunked;
    o.noContentLength = noContentLength;
    return o;
}

struct HostileCase {
    const char *name;
    Fault fault;
    ResourceOptions resource;
    QByteArray scripted; // a raw reply instead of the resource; empty: none
    QString range;
    std::optional<qint64> maxBody;
    std::optional<Kind> kind; // none: the request succeeds
    qint64 delivered;         // bytes the sink gets; -1: any number within the limit
    int status = 0;
    std::optional<int> retryAfter = std::nullopt;
    std::optional<qint64> headLimit = std::nullopt; // the limit the head check decides
    QString message = {};                           // empty: any
};

// Failures name the case, not its bytes.
inline void PrintTo(const HostileCase &c, std::ostream *os) {
    *os << c.name;
}

class HttpClientHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HttpClientHostile, EndsPromptlyWithinTheLimit) {
    const HostileCase &c = GetParam();
    TestHttpServer server;
    server.addResource("/f", randomBytes(kBodySize, 9), c.resource);
    if (!c.scripted.isEmpty())
        server.setHandler([&c](const RecordedRequest &) { return std::optional(c.scripted); });
    server.setFaults([&c](const RecordedRequest &, int) { return c.fault; });
    HttpClient client(HttpTimeLimits{2000ms, 300ms, 500ms});
    Recorder r;
    r.attach(client);
    HttpRequest request = r.request(server.url("/f"), c.range);
    request.maxBodyBytes = c.maxBody;
    if (c.headLimit)
        request.checkHead = [&r, &c](const HttpResponseHead &head) {
            ++r.heads;
            r.head = head;
            return c.headLimit;
        };

    const auto started = std::chrono::steady_clock::now();
    const auto error = requestErrorOf([&] { client.get(request, r.sink()); });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "a hang, not a prompt end";

    if (c.kind) {
        ASSERT_TRUE(error.has_value()) << "succeeded with " << r.body.size() << " bytes";
        EXPECT_STREQ(kindName(error->kind()), kindName(*c.kind)) << error->message().toStdString();
        EXPECT_EQ(error->status(), c.status);
        EXPECT_EQ(error->retryAfterSeconds(), c.retryAfter);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(error->message(), c.message);
        }
    } else {
        EXPECT_FALSE(error.has_value()) << error->message().toStdString();
    }
    EXPECT_LE(r.body.size(),
              std::min(c.maxBody.value_or(kBodySize), c.headLimit.value_or(kBodySize)));
    if (c.delivered >= 0) {
        EXPECT_EQ(r.body.size(), c.delivered);
    }
}

const QByteArray kStallingBody = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a few";
// A valid head, then a chunk-size line that never ends: the body broke, the path is fine.
// The reader's buffer holds a head and one read block: a chunk line longer fills it.
constexpr qsizetype kReaderBufferBytes = HttpLimits::kMaxHeaderBytes + HttpLimits::kReadBlockBytes;
const QByteArray kEndlessChunkLine = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
                                     QByteArray(kReaderBufferBytes + 1000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Faults, HttpClientHostile,
    ::testing::Values(
        HostileCase{
            "EndlessChunked", Fault::EndlessChunked, {}, {}, {}, 50000, Kind::BodyOverrun, -1},
        HostileCase{"HugeContentLength",
                    Fault::HugeContentLength,
                    {},
                    {},
                    {},
                    1000000,
                    Kind::BodyOverrun,
                    0},
        HostileCase{"WholeBodyForARange",
                    Fault::None,
                    resource(false),
                    {},
                    "0-9999",
                    10000,
                    Kind::BodyOverrun,
                    0},
        HostileCase{"ShortRangeIsTheCallersToJudge",
                    Fault::ShortRange,
                    {},
                    {},
                    "0-9999",
                    10000,
                    std::nullopt,
                    5000},
        HostileCase{"NoSizeWithRanges",
                    Fault::None,
                    resource(true, true),
                    {},
                    "0-9999",
                    10000,
                    std::nullopt,
                    10000},
        HostileCase{"NoSizeWithoutRanges",
                    Fault::None,
                    resource(false, true),
                    {},
                    "0-9999",
                    10000,
                    Kind::BodyOverrun,
                    -1},
        HostileCase{"ReadToCloseWithoutRanges",
                    Fault::None,
                    resource(false, false, true),
                    {},
                    "0-9999",
                    10000,
                    Kind::BodyOverrun,
                    -1},
        HostileCase{"BodyJustAtTheLimit",
                    Fault::None,
                    resource(false, true),
                    {},
                    {},
                    kBodySize,
                    std::nullopt,
                    kBodySize},
        HostileCase{"TrickledHead", Fault::TrickledHead, {}, {}, {}, std::nullopt, Kind::Path, 0},
        HostileCase{"TrickledBody", Fault::TrickledBody, {}, {}, {}, kBodySize, Kind::Transfer, -1},
        HostileCase{
            "SilenceBeforeTheHead", Fault::Silence, {}, {}, {}, std::nullopt, Kind::Path, 0},
        HostileCase{"SilenceInTheBody",
                    Fault::None,
                    {},
                    kStallingBody,
                    {},
                    std::nullopt,
                    Kind::Transfer,
                    10},
        HostileCase{"ClosedMidBody",
                    Fault::CloseMidBody,
                    {},
                    {},
                    {},
                    std::nullopt,
                    Kind::Transfer,
                    kBodySize / 2},
        HostileCase{"ResetBeforeTheResponse",
                    Fault::ResetBeforeResponse,
                    {},
                    {},
                    {},
                    std::nullopt,
                    Kind::Path,
                    0},
        HostileCase{"Unavailable", Fault::Status503, {}, {}, {}, std::nullopt, Kind::Path, 0, 503},
        HostileCase{"UnavailableRetryAfter",
                    Fault::Status503RetryAfter,
                    {},
                    {},
                    {},
                    std::nullopt,
                    Kind::Path,
                    0,
                    503,
                    120},
        // The limit a head check decides holds like the request's own, the smaller one first.
        HostileCase{"EndlessRangeHeldToTheHeadsLimit",
                    Fault::EndlessRange,
                    {},
                    {},
                    "0-9999",
                    std::nullopt,
                    Kind::BodyOverrun,
                    -1,
                    0,
                    std::nullopt,
                    10000},
        HostileCase{"RangeJustAtTheHeadsLimit",
                    Fault::None,
                    {},
                    {},
                    "0-9999",
                    std::nullopt,
                    std::nullopt,
                    10000,
                    0,
                    std::nullopt,
                    10000},
        HostileCase{"AnnouncedLengthBeyondTheHeadsLimit",
                    Fault::None,
                    {},
                    {},
                    {},
                    std::nullopt,
                    Kind::BodyOverrun,
                    0,
                    0,
                    std::nullopt,
                    50000},
        HostileCase{"HeadsLimitBelowTheRequests",
                    Fault::None,
                    resource(true, true),
                    {},
                    {},
                    80000,
                    Kind::BodyOverrun,
                    -1,
                    0,
                    std::nullopt,
                    50000},
        HostileCase{"RequestsLimitBelowTheHeads",
                    Fault::None,
                    resource(true, true),
                    {},
                    {},
                    50000,
                    Kind::BodyOverrun,
                    -1,
                    0,
                    std::nullopt,
                    80000},
        HostileCase{.name = "ChunkLineBeyondTheBuffer",
                    .fault = Fault::None,
                    .resource = {},
                    .scripted = kEndlessChunkLine,
                    .range = {},
                    .maxBody = std::nullopt,
                    .kind = Kind::Transfer,
                    .delivered = 0,
                    .message = QStringLiteral("Eine Chunk-Zeile oder der Trailer in der Antwort "
                                              "des Servers ist länger als %1 KiB")
                                   .arg(kReaderBufferBytes / 1024)}),
    [](const auto &info) { return std::string(info.param.name); });

// Every answer sets more cookies than the jar keeps for a host. A request is sent before its own
// answer arrives, so the third one shows what the first two answers left in the jar.
TEST(HttpClientHostileCookies, FloodKeepsTheCookieHeaderBounded) {
    TestHttpServer server;
    server.addResource("/f", "x");
    server.setFaults([](const RecordedRequest &, int) { return Fault::CookieFlood; });
    HttpClient client;
    for (int i = 0; i < 3; ++i)
        client.get(requestFor(server.url("/f")), {});

    const QByteArray cookie = server.requests().back().header("Cookie").value_or(QByteArray());
    // Cookies are separated by semicolons, so fifty of them have 49.
    EXPECT_EQ(cookie.count(';') + 1, 50);
    EXPECT_LE(cookie.size(), 50 * (4096 + 2));
    // The newest fifty are kept: the last flood's, without its ten oldest.
    EXPECT_TRUE(cookie.contains("r2c10="));
    EXPECT_TRUE(cookie.contains("r2c59="));
    // The '=' ends the name, so this asks for number 9 alone. The check below leaves it out to
    // cover every cookie of the earlier flood.
    EXPECT_FALSE(cookie.contains("r2c9="));
    EXPECT_FALSE(cookie.contains("r1c"));
}

} // namespace
