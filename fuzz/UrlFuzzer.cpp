// libFuzzer target for the URL entry (typed, or read from a project file or a last-job file): a
// URL it accepts names a host, a port and a target that no control character or blank can
// break, so that the GET request built from it, direct or through a proxy, has exactly its own
// lines. The URL sent to a proxy and the URL as stored (without user information) name the
// same host, port and target again.
#include "FuzzSupport.h"

#include "common/AppError.h"
#include "common/UrlUserInfo.h"
#include "engine/http/HttpUrl.h"
#include "engine/http/RequestBuilder.h"

namespace {

bool isClean(const QByteArray &part) {
    for (const char c : part) {
        if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F)
            return false;
    }
    return true;
}

bool sameUrl(const HttpUrl &a, const HttpUrl &b) {
    return a.host == b.host && a.port == b.port && a.target == b.target;
}

// The request has its request line, its five fixed headers and the blank line, each ended by CR
// LF, and no other line break.
void requireOwnLines(const HttpUrl &url, bool viaProxy) {
    RequestOptions options;
    options.viaProxy = viaProxy;
    options.userAgent = "Zelvane";
    const QByteArray request = buildGetRequest(url, options);
    FUZZ_REQUIRE(request.count("\r\n") == 7 && request.count('\r') == 7 &&
                 request.count('\n') == 7);
    const QByteArray expected = viaProxy ? url.absoluteUri() : url.target;
    FUZZ_REQUIRE(request.startsWith("GET " + expected + " HTTP/1.1\r\n"));
    FUZZ_REQUIRE(request.contains("\r\nHost: " + url.hostHeader() + "\r\n"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(inputBytes(data, size));
    HttpUrl url;
    try {
        url = parseHttpUrl(text);
    } catch (const AppError &) {
        return 0;
    }
    FUZZ_REQUIRE(!url.host.isEmpty() && isClean(url.host) && url.port >= 1);
    FUZZ_REQUIRE(url.target.startsWith('/') && isClean(url.target) && !url.target.contains('#') &&
                 !url.target.contains('\\'));
    requireOwnLines(url, false);
    requireOwnLines(url, true);

    FUZZ_REQUIRE(sameUrl(parseHttpUrl(QString::fromUtf8(url.absoluteUri())), url));
    FUZZ_REQUIRE(sameUrl(parseHttpUrl(urlWithoutUserInfo(text)), url));
    return 0;
}
