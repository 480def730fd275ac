/*
 * Assembles the bytes of a GET request and encodes Basic credentials for it. Values are copied in
 * as given, so they must come without line breaks.
 */
#include "engine/http/RequestBuilder.h"

namespace {

void appendHeader(QByteArray &out, const char *name, const QByteArray &value) {
    out += name;
    out += ": ";
    out += value;
    out += "\r\n";
}

} // namespace

QByteArray buildGetRequest(const HttpUrl &url, const RequestOptions &options) {
    QByteArray out;
    out.reserve(512);
    out += "GET ";
    // A proxy needs the absolute URI to know which server to contact; the server itself gets only
    // path and query.
    out += options.viaProxy ? url.absoluteUri() : url.target;
    out += " HTTP/1.1\r\n";
    appendHeader(out, "Content-Type", "text/html");
    appendHeader(out, "Host", url.hostHeader());
    appendHeader(out, "Accept", "text/html, */*");
    appendHeader(out, "Accept-Encoding", "identity");
    appendHeader(out, "User-Agent", options.userAgent);
    if (!options.range.isEmpty())
        appendHeader(out, "Range", "bytes=" + options.range);
    if (!options.authorization.isEmpty())
        appendHeader(out, "Authorization", options.authorization);
    if (!options.cookie.isEmpty())
        appendHeader(out, "Cookie", options.cookie);
    // The empty line ends the head, and a GET built here has no body after it.
    out += "\r\n";
    return out;
}

QByteArray basicAuthorization(const QString &user, const QString &password) {
    return "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}
