// The replies of the test server: resources with ranges and framings, and the proxy relay.
#include "TestHttpServerState.h"

#include "engine/http/ResponseReader.h"
#include "engine/http/TcpConnection.h"

#include <QDateTime>
#include <QTimeZone>

namespace {

// An unlisted status still gets a reason phrase, which keeps the status line in its usual three
// parts.
QByteArray statusText(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// A body of 5000 bytes becomes a chunk "1000" with 4096 bytes, a chunk "388" with 904 bytes and
// the closing zero chunk. An empty body gives the closing chunk alone, because the loop never
// runs.
QByteArray chunkedBody(const QByteArray &body) {
    QByteArray out;
    constexpr qsizetype kChunk = 4096;
    for (qsizetype at = 0; at < body.size(); at += kChunk) {
        const QByteArray piece = body.mid(at, kChunk);
        out += QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    }
    out += "0\r\n\r\n";
    return out;
}

// "bytes=a-b", "bytes=a-", "bytes=-n" against a body of `size`; nullopt when malformed.
std::optional<std::pair<qint64, qint64>> parseRange(const QByteArray &value, qint64 size) {
    if (!value.startsWith("bytes="))
        return std::nullopt;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    // A list of several ranges is not supported. It counts as malformed, and normalReply() then
    // sends the whole resource with status 200.
    if (dash < 0 || spec.contains(','))
        return std::nullopt;
    bool okFirst = true, okLast = true;
    const QByteArray firstText = spec.left(dash), lastText = spec.mid(dash + 1);
    if (firstText.isEmpty()) {
        const qint64 suffix = lastText.toLongLong(&okLast);
        if (!okLast)
            return std::nullopt;
        // With 1000 bytes, "bytes=-300" gives 700 to 999. A suffix longer than the body starts at
        // 0, which selects everything.
        return std::make_pair(std::max<qint64>(0, size - suffix), size - 1);
    }
    const qint64 first = firstText.toLongLong(&okFirst);
    const qint64 last = lastText.isEmpty() ? size - 1 : lastText.toLongLong(&okLast);
    if (!okFirst || !okLast || last < first)
        return std::nullopt;
    // The end is cut to the last byte there is: "bytes=900-1999" of 1000 bytes gives 900 to 999.
    // The start is not cut, so the caller has to check it against the size.
    return std::make_pair(first, std::min(last, size - 1));
}

// The last byte a "bytes=a-b" names as written, or `fallback` when it names none.
qint64 spokenRangeEnd(const QByteArray &value, qint64 fallback) {
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    bool ok = false;
    const qint64 last = spec.mid(dash + 1).toLongLong(&ok);
    // A dash at position 0 is the suffix form, whose number is a length and not an end. An open
    // range has no number after the dash, so the conversion fails and the fallback is used.
    return dash > 0 && ok ? last : fallback;
}

// HTTP dates need English names and two-digit days, so the names come from fixed tables and not
// from a locale. Qt counts weekdays and months from 1, hence the two subtractions. The caller must
// pass a time in UTC, since "GMT" is appended without converting.
QByteArray httpDate(const QDateTime &utc) {
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate d = utc.date();
    return QByteArray(days[d.dayOfWeek() - 1]) + ", " +
           QByteArray::number(d.day()).rightJustified(2, '0') + ' ' + months[d.month() - 1] + ' ' +
           QByteArray::number(d.year()) + ' ' + utc.time().toString(u"hh:mm:ss").toLatin1() +
           " GMT";
}

// Sixty cookies of about 1 KB, named after the request so that every response brings new ones.
QByteArray cookieFlood(int requestNumber) {
    QByteArray headers;
    for (int i = 0; i < 60; ++i)
        headers += "Set-Cookie: r" + QByteArray::number(requestNumber) + "c" +
                   QByteArray::number(i) + '=' + QByteArray(1000, 'v') + "\r\n";
    return headers;
}

} // namespace

// Builds the validators from the version number alone, so equal versions match and different ones
// differ, in whichever headers `which` selects.
ResourceOptions ResourceOptions::versioned(int version, Validators which) {
    ResourceOptions options;
    if (which == Validators::ETag || which == Validators::Both)
        options.extraHeaders.append({"ETag", etagOf(version)});
    if (which == Validators::LastModified || which == Validators::Both)
        options.extraHeaders.append({"Last-Modified", lastModifiedOf(version)});
    return options;
}

QByteArray ResourceOptions::etagOf(int version) {
    // The quotes belong to the value: version 3 is sent as "v3" with its quotes and without a weak
    // prefix.
    return "\"v" + QByteArray::number(version) + '"';
}

QByteArray ResourceOptions::lastModifiedOf(int version) {
    // Versions lie a whole day apart, far more than the one-second resolution of the header.
    // Version 1 gives "Tue, 02 Jan 2024 10:00:00 GMT".
    return httpDate(QDateTime(QDate(2024, 1, 1), QTime(10, 0), QTimeZone::utc()).addDays(version));
}

// Checks authorization first, then looks up the resource, applies the range and finally chooses
// the framing. The lock covers only the settings and the lookup; the reply is built from copies.
TestReply TestHttpServer::State::normalReply(const RecordedRequest &request, Fault fault) {
    std::unique_lock lock(mutex);
    const bool keep = keepAlive;
    // These short replies state their length even when it is 0, so the client can find their end
    // on a connection that stays open.
    auto simple = [keep](int status, const QByteArray &body, const QByteArray &extra = {}) {
        TestReply r;
        r.head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n" +
                 extra + "Content-Length: " + QByteArray::number(body.size()) + "\r\n" +
                 (keep ? "" : "Connection: close\r\n") + "\r\n";
        r.body = body;
        r.closeAfter = !keep;
        return r;
    };

    // An empty expected value means that no authorization is asked for. A missing header compares
    // as empty and therefore fails once a value is set.
    if (!expectedAuthorization.isEmpty() &&
        request.header("Authorization").value_or(QByteArray()) != expectedAuthorization)
        return simple(401, "Unauthorized", "WWW-Authenticate: Basic realm=\"test\"\r\n");

    // The full target is tried first, so a resource registered with its query string wins over one
    // registered under the bare path.
    auto found = resources.find(request.target);
    if (found == resources.end())
        found = resources.find(request.target.left(request.target.indexOf('?')));
    if (found == resources.end())
        return simple(404, "Not Found");
    // The copy keeps this reply consistent when a test replaces the resource after the lock is
    // released.
    const TestResource resource = found->second;
    lock.unlock();

    const qint64 size = resource.body.size();
    int status = 200;
    QByteArray body = resource.body;
    QByteArray headers;
    const auto rangeHeader = request.header("Range");
    if (rangeHeader && resource.options.honourRanges) {
        // A range that cannot be parsed is ignored, which leaves status 200 and the whole body in
        // place.
        if (const auto range = parseRange(*rangeHeader, size)) {
            const QByteArray total =
                resource.options.untoldSize ? QByteArray("*") : QByteArray::number(size);
            // Reached when the range starts past the end, such as "bytes=1000-1200" for 1000
            // bytes.
            if (range->first >= size)
                return simple(416, {}, "Content-Range: bytes */" + total + "\r\n");
            qint64 last = range->second;
            if (fault == Fault::ShortRange)
                last = range->first + (last - range->first + 1) / 2 - 1;
            status = 206;
            body = resource.body.mid(range->first, last - range->first + 1);
            if (fault == Fault::EndlessRange) {
                // The range as asked, however far it reaches; the body never ends.
                last = spokenRangeEnd(*rangeHeader, last);
                body = resource.body.mid(range->first);
            }
            headers += "Content-Range: bytes " + QByteArray::number(range->first) + '-' +
                       QByteArray::number(last) + '/' + total + "\r\n";
        }
    }
    for (const auto &h : resource.options.extraHeaders)
        headers += h.first + ": " + h.second + "\r\n";
    if (fault == Fault::CookieFlood)
        headers += cookieFlood(request.number);

    TestReply reply;
    // Without a usable range the status stays 200, and this fault then has no effect on the reply.
    reply.endless = fault == Fault::EndlessRange && status == 206;
    // A body without a stated length ends only where the connection does, so such replies must
    // close even when keep-alive is on.
    reply.closeAfter = !keep || resource.options.noContentLength || reply.endless;
    reply.head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n" + headers;
    // The order matters: an endless reply gets neither a length nor chunks, and chunked framing
    // wins over a missing length. A resource of untold size is chunked in a 200 reply because
    // Content-Length would give the size away; in a 206 reply the length covers only the part, and
    // the total is "*".
    if (reply.endless) {
        reply.body = body;
    } else if (resource.options.chunked || (resource.options.untoldSize && status == 200)) {
        reply.head += "Transfer-Encoding: chunked\r\n";
        reply.body = chunkedBody(body);
    } else {
        if (!resource.options.noContentLength)
            reply.head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        reply.body = body;
    }
    if (reply.closeAfter)
        reply.head += "Connection: close\r\n";
    reply.head += "\r\n";
    return reply;
}

// Reads the origin's response with the client's own reader while passing every byte on.
TestReply TestHttpServer::State::proxyReply(const RecordedRequest &request, int clientFd) {
    auto fail = [](const QByteArray &why) {
        TestReply r;
        r.head = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: " + QByteArray::number(why.size()) +
                 "\r\n\r\n";
        r.body = why;
        return r;
    };
    if (!request.target.toLower().startsWith("http://"))
        return fail("absolute URI expected");
    const QByteArray rest = request.target.mid(7);
    const qsizetype slash = rest.indexOf('/');
    const QByteArray authority = slash < 0 ? rest : rest.left(slash);
    const QByteArray path = slash < 0 ? QByteArray("/") : rest.mid(slash);
    const qsizetype colon = authority.lastIndexOf(':');
    const QByteArray host = colon < 0 ? authority : authority.left(colon);
    const int originPort = colon < 0 ? 80 : authority.mid(colon + 1).toInt();
    if (host != "127.0.0.1" && host != "localhost")
        return fail("loopback only");

    const qsizetype lineEnd = request.raw.indexOf("\r\n");
    // The origin gets a path where the proxy got an absolute URI. Everything from the first line
    // end on is passed unchanged, including the blank line that ends the head.
    const QByteArray forwarded = "GET " + path + " HTTP/1.1" + request.raw.mid(lineEnd);

    // Sits between the origin and the response reader: each piece the reader pulls is also sent to
    // the client. The reader's parsing thus finds the end of the response while the client gets
    // the raw bytes.
    struct Relay : ByteStream {
        TcpConnection &origin;
        const State &state;
        int clientFd;
        bool clientGone = false;
        // The relay holds its own average rate: the origin's pieces may be smaller than the
        // slices a throttled send paces.
        qint64 rate;
        qint64 relayed = 0;
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        Relay(TcpConnection &o, const State &s, int fd, qint64 bytesPerSecond)
            : origin(o), state(s), clientFd(fd), rate(bytesPerSecond) {}
        qsizetype readSome(char *buffer, qsizetype capacity) override {
            const qsizetype n = origin.readSome(buffer, capacity);
            if (n > 0 && !clientGone && rate > 0) {
                // The due time counts the bytes relayed before this piece, so the first one leaves
                // at once. At 50000 bytes per second, the piece after the first 100000 bytes is
                // due two seconds after the start.
                const auto due = start + std::chrono::microseconds(relayed * 1000000 / rate);
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                clientGone = wait.count() > 0 && !state.pause(wait);
                relayed += n;
            }
            // Once the client is gone, sending stops but reading goes on, so the flag must be
            // checked before each send.
            if (n > 0 && !clientGone)
                clientGone = !state.sendAll(clientFd, buffer, n, 0);
            return n;
        }
    };
    try {
        using std::chrono::seconds;
        TcpConnection origin(host, static_cast<quint16>(originPort), systemResolve,
                             {seconds(10), seconds(60), seconds(60)}, WaitWatch{stop.fd(), {}});
        origin.startHead();
        origin.sendAll(forwarded);
        qint64 rate = 0;
        {
            std::lock_guard lock(mutex);
            rate = throttle;
        }
        Relay relay(origin, *this, clientFd, rate);
        ResponseReader reader;
        // Part of the head may already have reached the client, so a 502 can no longer be sent.
        // The empty reply only closes the connection.
        if (reader.readHead(relay) != ResponseReader::HeadResult::Complete)
            return TestReply{{}, {}, true};
        origin.startBody();
        // The body pieces are dropped here because the relay has already passed on the raw bytes.
        reader.readBody(relay, [](const char *, qsizetype) { return true; });
        TestReply relayed;
        // Head and body stay empty, so sendReply() adds nothing to what was relayed and only takes
        // the decision about closing from here.
        relayed.closeAfter = relay.clientGone || !reader.connectionReusable();
        return relayed;
    } catch (const AppError &) {
        // Whatever reached the client stays; it cannot be framed any more.
        return TestReply{{}, {}, true};
    }
}
