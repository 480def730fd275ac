// The request bytes must be exactly the program's request form: compared byte for byte.
#include "common/AppError.h"
#include "engine/http/HttpUrl.h"
#include "engine/http/RequestBuilder.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

const QByteArray kTail = "Accept: text/html, */*\r\n"
                         "Accept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

struct FormCase {
    const char *name;
    QString url;
    bool viaProxy;
    QByteArray requestLine;
    QByteArray host;
};

class RequestForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(RequestForm, RequestLineAndHostFollowTheUrl) {
    const FormCase &c = GetParam();
    RequestOptions options;
    options.viaProxy = c.viaProxy;
    options.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    const QByteArray expected =
        c.requestLine + "\r\nContent-Type: text/html\r\nHost: " + c.host + "\r\n" + kTail + "\r\n";
    EXPECT_EQ(buildGetRequest(parseHttpUrl(c.url), options), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, RequestForm,
    ::testing::Values(
        FormCase{"Port80Implicit", "http://example.org/a/b.iso", false, "GET /a/b.iso HTTP/1.1",
                 "example.org"},
        FormCase{"Port80Explicit", "http://example.org:80/x", false, "GET /x HTTP/1.1",
                 "example.org"},
        FormCase{"OtherPort", "http://127.0.0.1:8080/x", false, "GET /x HTTP/1.1",
                 "127.0.0.1:8080"},
        FormCase{"EmptyPath", "http://example.org", false, "GET / HTTP/1.1", "example.org"},
        FormCase{"QueryWithoutPath", "http://example.org?q=1", false, "GET /?q=1 HTTP/1.1",
                 "example.org"},
        FormCase{"QueryKept", "http://h:81/dl.php?id=7&x=%41", false,
                 "GET /dl.php?id=7&x=%41 HTTP/1.1", "h:81"},
        FormCase{"FragmentDropped", "http://h/file.zip#part", false, "GET /file.zip HTTP/1.1", "h"},
        FormCase{"BackslashesTurned", "http://h\\dir\\f.bin?a=\\b", false,
                 "GET /dir/f.bin?a=/b HTTP/1.1", "h"},
        FormCase{"NoPercentEncoding", QStringLiteral("http://h/ä{}|^"), false,
                 QStringLiteral("GET /ä{}|^ HTTP/1.1").toUtf8(), "h"},
        FormCase{"UserInfoDropped", "http://bob:pw@h:8080/f", false, "GET /f HTTP/1.1", "h:8080"},
        FormCase{"SchemeCaseInsensitive", "HTTP://h/f", false, "GET /f HTTP/1.1", "h"},
        FormCase{"ProxyPort80", "http://example.org:80/a?b#c", true,
                 "GET http://example.org/a?b HTTP/1.1", "example.org"},
        FormCase{"ProxyOtherPort", "http://u:p@127.0.0.1:8080\\x", true,
                 "GET http://127.0.0.1:8080/x HTTP/1.1", "127.0.0.1:8080"},
        FormCase{"ProxyEmptyPath", "http://h", true, "GET http://h/ HTTP/1.1", "h"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RequestFormTest, OptionalHeadersComeInTheirOrder) {
    RequestOptions options;
    options.userAgent = "Mozilla/3.0 (compatible; Indy Library, Thread 1)";
    options.range = "10000000-14999999";
    options.authorization = basicAuthorization("Aladdin", "open sesame");
    options.cookie = "a=1; b=2";
    EXPECT_EQ(buildGetRequest(parseHttpUrl("http://h/f"), options),
              QByteArray("GET /f HTTP/1.1\r\n"
                         "Content-Type: text/html\r\n"
                         "Host: h\r\n"
                         "Accept: text/html, */*\r\n"
                         "Accept-Encoding: identity\r\n"
                         "User-Agent: Mozilla/3.0 (compatible; Indy Library, Thread 1)\r\n"
                         "Range: bytes=10000000-14999999\r\n"
                         "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
                         "Cookie: a=1; b=2\r\n"
                         "\r\n"));
}

struct RefusedCase {
    const char *name;
    QString url;
    QString messagePart;
};

class RefusedUrl : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedUrl, FailsWithGermanMessage) {
    try {
        parseHttpUrl(GetParam().url);
        FAIL() << "accepted";
    } catch (const AppError &e) {
        EXPECT_TRUE(e.message().contains(GetParam().messagePart)) << e.message().toStdString();
    }
}

const QString kNotHttp = QStringLiteral("keine absolute http-URL");
// The message says what to do: a blank goes as %20.
const QString kUnsafe = QStringLiteral("Steuerzeichen oder Leerzeichen und wird nicht gesendet. "
                                       "Bitte ein Leerzeichen als %20 schreiben");

INSTANTIATE_TEST_SUITE_P(
    Urls, RefusedUrl,
    ::testing::Values(
        RefusedCase{"Https", "https://h/f", kNotHttp}, RefusedCase{"Ftp", "ftp://h/f", kNotHttp},
        RefusedCase{"NoScheme", "h/f", kNotHttp}, RefusedCase{"Relative", "/f", kNotHttp},
        RefusedCase{"Empty", "", kNotHttp},
        RefusedCase{"NoHost", "http:///f", QStringLiteral("keinen Server")},
        RefusedCase{"PortZero", "http://h:0/f", QStringLiteral("ungültigen Port")},
        RefusedCase{"PortTooLarge", "http://h:65536/f", QStringLiteral("ungültigen Port")},
        RefusedCase{"PortNotNumber", "http://h:8x/f", QStringLiteral("ungültigen Port")},
        RefusedCase{"ColonInHost", "http://h:1:80/f", kNotHttp},
        RefusedCase{"ColonInHostEmptyPort", "http://h:8080:/f", kNotHttp},
        RefusedCase{"UnbracketedIpv6", "http://::1/f", kNotHttp},
        RefusedCase{"Blank", "http://h/a b", kUnsafe},
        RefusedCase{"CrLfInjection", "http://h/a\r\nX-Evil: 1", kUnsafe},
        RefusedCase{"Tab", "http://h/\ta", kUnsafe},
        RefusedCase{"Nul", QString(QChar(0)).prepend("http://h/"), kUnsafe},
        RefusedCase{"Delete", QStringLiteral("http://h/\x7f"), kUnsafe}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
